#include "tools/vemo-service/script_check.h"

#include "tools/vemo-service/nearest_name.h"
#include "tools/vemo-service/run_options.h"
#include "tools/vemo-service/script_files.h"
#include "tools/vemo-service/trace_schema.h"
#include "transport/protocol.h"

#include <algorithm>
#include <map>

namespace vemo::tools {

namespace {

// The kinds of value a key can ask for. kSeconds is apart from kInteger because TOML keeps 2 and
// 2.0 as different types, and both will do as a time.
enum class Kind { kText, kInteger, kSeconds, kBoolean, kTable, kArrayOfTables, kIntegerOrBoolean };

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::kText: return "a text";
    case Kind::kInteger: return "an integer";
    case Kind::kSeconds: return "a number of seconds";
    case Kind::kBoolean: return "true or false";
    case Kind::kTable: return "a table";
    case Kind::kArrayOfTables: return "a list of tables";
    case Kind::kIntegerOrBoolean: return "an integer or true";
    }
    return "?";
}

// Uses the same wording as KindName, so that the two fit into one sentence: 'within' must be a
// number of seconds, not a text.
const char* TypeName(const toml::value& v)
{
    if (v.is_string()) return "a text";
    if (v.is_integer()) return "an integer";
    if (v.is_floating()) return "a number with a fraction";
    if (v.is_boolean()) return "true or false";
    if (v.is_table()) return "a table";
    if (v.is_array()) return "a list";
    return "a date or time";
}

bool IsKind(const toml::value& v, Kind kind)
{
    switch (kind) {
    case Kind::kText: return v.is_string();
    case Kind::kInteger: return v.is_integer();
    case Kind::kSeconds: return v.is_integer() || v.is_floating();
    case Kind::kBoolean: return v.is_boolean();
    case Kind::kTable: return v.is_table();
    case Kind::kArrayOfTables:
        // An empty list passes too, since all_of holds when there are no elements.
        return v.is_array() &&
               std::all_of(v.as_array().begin(), v.as_array().end(), [](const toml::value& e) { return e.is_table(); });
    case Kind::kIntegerOrBoolean: return v.is_integer() || v.is_boolean();
    }
    return false;
}

// A step's action keys, each with its value's kind and the keys that may go
// with it.
struct Action {
    Kind kind;
    std::vector<std::string> with;
};

// The script runner has its own list of these names, kActions, and chooses a step's work by key. A
// new action must be added there as well, or its step would fall through to the stop at the end of
// ScriptRun::Step.
const std::map<std::string, Action>& Actions()
{
    static const std::map<std::string, Action> actions = {
        {"attach", {Kind::kText, {"alerts"}}},    {"expect", {Kind::kText, {"fields", "within"}}},
        {"absent", {Kind::kText, {"fields"}}},    {"forward", {Kind::kInteger, {"text"}}},
        {"query", {Kind::kIntegerOrBoolean, {}}}, {"misbehave", {Kind::kText, {"seconds"}}},
        {"wait", {Kind::kSeconds, {}}},           {"stop", {Kind::kBoolean, {"within"}}},
        {"exit", {Kind::kInteger, {"within"}}},
    };
    return actions;
}

// Keys that only qualify an action. Each must also stand in the with list of an action, or a step
// that uses it would be refused whatever its action is.
const std::map<std::string, Kind>& Modifiers()
{
    static const std::map<std::string, Kind> modifiers = {
        {"alerts", Kind::kArrayOfTables}, {"fields", Kind::kTable}, {"within", Kind::kSeconds}, {"text", Kind::kText},
        {"seconds", Kind::kSeconds},
    };
    return modifiers;
}

// ScriptRun::Misbehave has a branch for each of these, with "behave" as its final else. A name
// added only here would pass the check and then act as "behave".
const std::vector<std::string> kMisbehaviours = {"decline", "decline-data", "stall", "close", "behave"};

// The maps are std::map, so the names come out in alphabetical order and messages list them the
// same way each time.
template <typename Map>
std::vector<std::string> Keys(const Map& map)
{
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

class Checker {
public:
    std::vector<ScriptProblem> run(const toml::value& script)
    {
        if (!script.is_table()) {
            add(script, "a script is a TOML document of [service] and [[step]] tables");
            return problems_;
        }
        for (const auto& [key, value] : script.as_table()) {
            if (key == "service")
                service(value);
            else if (key == "step")
                steps(value);
            else
                unknown(value, "table", key, {"service", "step"});
        }
        if (!script.contains("step")) problems_.push_back({0, "no [[step]] tables: a script needs at least one step"});
        // A table need not hand out its keys in the order of the file, so the problems are put in
        // line order here. The sort is stable, which keeps problems of the same line in the order
        // they were found.
        std::stable_sort(problems_.begin(), problems_.end(),
                         [](const ScriptProblem& a, const ScriptProblem& b) { return a.line < b.line; });
        return problems_;
    }

private:
    void add(const toml::value& where, const std::string& text)
    {
        problems_.push_back({static_cast<unsigned>(where.location().line()), text});
    }

    void unknown(const toml::value& where, const char* what, const std::string& key,
                 const std::vector<std::string>& known)
    {
        add(where, std::string("unknown ") + what + " '" + key + "'" + DidYouMean(key, known));
    }

    // Notes the problem itself, so a caller that gets false only has to skip the value. Going on
    // would read the value as a type it does not have, which throws.
    bool typed(const toml::value& v, const std::string& key, Kind kind)
    {
        if (IsKind(v, kind)) return true;
        add(v, "'" + key + "' must be " + KindName(kind) + ", not " + TypeName(v));
        return false;
    }

    void seconds(const toml::value& v, const std::string& key)
    {
        if (!typed(v, key, Kind::kSeconds)) return;
        // ParseSeconds takes text, so the number is written out again first: 2 and 2.0 both reach
        // it as "2.000000". Its own error text then becomes the problem.
        const double value = v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_floating();
        double checked = 0;
        std::string error;
        if (!ParseSeconds(key, std::to_string(value), true, checked, error)) add(v, error);
    }

    void service(const toml::value& s)
    {
        if (!typed(s, "service", Kind::kTable)) return;
        for (const auto& [key, value] : s.as_table()) {
            if (key == "replies") {
                if (!typed(value, key, Kind::kTable)) continue;
                for (const auto& [name, reply] : value.as_table()) typed(reply, "replies." + name, Kind::kText);
            } else if (key == "root") {
                typed(value, key, Kind::kText);
            } else if (key == "faults") {
                if (typed(value, key, Kind::kText) && value.as_string().str != "fail" &&
                    value.as_string().str != "allowed") {
                    add(value, "'faults' must be \"fail\" (the default) or \"allowed\"");
                }
            } else if (key == "file") {
                if (typed(value, "service.file", Kind::kArrayOfTables)) {
                    for (const toml::value& f : value.as_array()) file(f);
                }
            } else {
                unknown(value, "key", key, {"replies", "root", "file", "faults"});
            }
        }
    }

    void file(const toml::value& f)
    {
        for (const auto& [key, value] : f.as_table()) {
            if (key != "path" && key != "text" && key != "bytes") {
                unknown(value, "key", key, {"path", "text", "bytes"});
            } else if (typed(value, key, Kind::kText) && key == "path") {
                std::string why;
                // MakeScriptFiles asks the same function again before it writes, so both hold a
                // path to one rule.
                if (!IsScriptFilePath(value.as_string().str, why))
                    add(value, "path '" + value.as_string().str + "': " + why);
            } else if (key == "bytes") {
                std::vector<std::uint8_t> decoded;
                if (!DecodeBase64(value.as_string().str, decoded)) add(value, "'bytes' must be base64");
            }
        }
        if (!f.contains("path")) add(f, "a [[service.file]] needs a path");
        // The two answers are equal when both keys are there or when neither is, and both cases
        // are wrong.
        if (f.contains("text") == f.contains("bytes")) add(f, "a [[service.file]] holds either text or bytes");
    }

    void steps(const toml::value& list)
    {
        if (!typed(list, "step", Kind::kArrayOfTables)) return;
        for (const toml::value& s : list.as_array()) step(s);
    }

    void step(const toml::value& s)
    {
        std::vector<std::string> actions;
        for (const auto& [key, value] : s.as_table()) {
            if (Actions().count(key)) actions.push_back(key);
        }
        if (actions.empty()) {
            add(s, "a step needs one of " + Join(Keys(Actions())));
        } else if (actions.size() > 1) {
            std::sort(actions.begin(), actions.end());
            // Told where the second action stands.
            const toml::value& later = s.at(actions[0]).location().line() > s.at(actions[1]).location().line()
                                           ? s.at(actions[0])
                                           : s.at(actions[1]);
            add(later, "a step holds one action, not both '" + actions[0] + "' and '" + actions[1] + "'");
        }
        const std::string action = actions.empty() ? "" : actions.front();
        for (const auto& [key, value] : s.as_table()) {
            if (const auto a = Actions().find(key); a != Actions().end()) {
                if (typed(value, key, a->second.kind)) actionValue(key, value);
                continue;
            }
            // Every step may be named; the name is its case in a report.
            if (key == "name") {
                if (typed(value, key, Kind::kText) && value.as_string().str.empty()) add(value, "'name' is empty");
                continue;
            }
            const auto m = Modifiers().find(key);
            if (m == Modifiers().end()) {
                std::vector<std::string> known = Keys(Actions());
                for (const auto& entry : Modifiers()) known.push_back(entry.first);
                known.push_back("name");
                unknown(value, "key", key, known);
                continue;
            }
            if (!action.empty()) {
                const auto& with = Actions().at(action).with;
                if (std::find(with.begin(), with.end(), key) == with.end()) {
                    add(value, "'" + key + "' does not go with '" + action + "'" + GoesWith(key));
                    continue;
                }
            }
            if (m->second == Kind::kSeconds) {
                seconds(value, key);
            } else if (typed(value, key, m->second)) {
                if (key == "alerts") alerts(value);
                if (key == "fields" && s.contains(action) && s.at(action).is_string())
                    fields(s.at(action).as_string().str, value);
            }
        }
    }

    // Called only once typed has accepted the value, so each branch can read it as its action's
    // kind. An attach or an exit has nothing further to check.
    void actionValue(const std::string& action, const toml::value& v)
    {
        if (action == "expect" || action == "absent") {
            const std::string name = v.as_string().str;
            if (!ComponentMessageFields(name)) unknown(v, "message", name, ComponentMessageNames());
        } else if (action == "forward") {
            std::int64_t code = v.as_integer();
            // A short code is completed as the runner will do it, so 3 becomes kCommandBase + 3.
            // The range is tested before the cast, since a larger number would lose its upper bits
            // and could then look like a valid code.
            if (code >= 0 && code < 0x100) code += kCommandBase;
            if (code < 0 || code > 0xFFFFFFFF || !IsForwardedCommand(static_cast<std::uint32_t>(code)))
                add(v, "forward: the code must be 3, 4, 6, 7 or 8 (or 0xFF220003 and so on)");
        } else if (action == "misbehave") {
            const std::string how = v.as_string().str;
            if (std::find(kMisbehaviours.begin(), kMisbehaviours.end(), how) == kMisbehaviours.end())
                unknown(v, "misbehaviour", how, kMisbehaviours);
        } else if (action == "wait") {
            seconds(v, action);
        } else if (action == "stop" && !v.as_boolean()) {
            add(v, "'stop' must be true");
        } else if (action == "query" && v.is_boolean() && !v.as_boolean()) {
            // For a query, true means that any status will do; false would have no meaning.
            add(v, "'query' must be a status or true");
        }
    }

    void alerts(const toml::value& list)
    {
        static const std::map<std::string, Kind> keys = {
            {"id", Kind::kInteger}, {"enabled", Kind::kBoolean}, {"name", Kind::kText}};
        for (const toml::value& a : list.as_array()) {
            for (const auto& [key, value] : a.as_table()) {
                const auto k = keys.find(key);
                if (k == keys.end())
                    unknown(value, "alert key", key, Keys(keys));
                else if (typed(value, key, k->second) && key == "id" &&
                         (value.as_integer() < 0 || value.as_integer() > 0xFFFFFFFF))
                    add(value, "'id' must fit in 32 bits");
            }
            if (!a.contains("id")) add(a, "an alert needs an id");
        }
    }

    void fields(const std::string& message, const toml::value& table)
    {
        // No schema means an unknown message name, and without one there is no list of fields to
        // compare with.
        const nlohmann::json* schema = ComponentMessageFields(message);
        if (!schema) return;  // told at the message's name
        const nlohmann::json& properties = (*schema)["properties"];
        for (const auto& [key, value] : table.as_table()) {
            const auto p = properties.find(key);
            if (p == properties.end()) {
                std::vector<std::string> known;
                for (const auto& [name, type] : properties.items()) known.push_back(name);
                add(value, "'" + message + "' has no field '" + key + "'" + DidYouMean(key, known));
                continue;
            }
            const std::string type = (*p)["type"];
            // Fields that are neither integer nor boolean are compared as text, so a script has to
            // write them as a string.
            const Kind kind = type == "integer" ? Kind::kInteger : type == "boolean" ? Kind::kBoolean : Kind::kText;
            typed(value, key, kind);
        }
    }

    // Looks the table of actions up the other way round, from modifier to actions: "within" gives
    // "expect, exit or stop" after Join.
    static std::string GoesWith(const std::string& modifier)
    {
        std::vector<std::string> actions;
        for (const auto& [name, action] : Actions()) {
            if (std::find(action.with.begin(), action.with.end(), modifier) != action.with.end())
                actions.push_back(name);
        }
        return actions.empty() ? "" : " (it goes with " + Join(actions) + ")";
    }

    static std::string Join(const std::vector<std::string>& names)
    {
        std::string text;
        // Puts " or " before the last name and commas before the others: two names give "a or b",
        // three give "a, b or c".
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        return text;
    }

    std::vector<ScriptProblem> problems_;
};

}  // namespace

std::vector<ScriptProblem> CheckScript(const toml::value& script) { return Checker().run(script); }

}  // namespace vemo::tools
