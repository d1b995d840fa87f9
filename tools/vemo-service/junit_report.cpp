#include "tools/vemo-service/junit_report.h"

#include <cstdio>

namespace vemo::tools {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The leading bits give the length: 0xC3 >> 5 is 0x6, so two bytes, and 0xE2 >> 4 is 0xE, so
    // three. A continuation byte such as 0x80 matches no pattern and gives 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is turned down here, before the loop would read
    // past it.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Text from outside (a component's output, its messages) as XML character
// data: escaped, and any byte that is no character of XML 1.0 in UTF-8
// shown as '?', so the report always parses.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            out += '?';
            // Only one byte is skipped, so reading picks up again at the very next byte.
            ++i;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Multi-byte sequences land here and are copied whole, as the cases above are all single
        // ASCII bytes.
        default: out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

std::string JunitReport(const std::string& suite, const std::vector<StepResult>& results, double seconds,
                        const RunPlace& place)
{
    int failures = 0, skipped = 0;
    for (const StepResult& r : results) {
        failures += r.outcome == StepResult::Outcome::kFailed;
        skipped += r.outcome == StepResult::Outcome::kSkipped;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"" +
                      XmlEscaped(suite) + "\" tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                      std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
                      SecondsText(seconds) + "\"";
    if (!place.timestamp.empty()) xml += " timestamp=\"" + XmlEscaped(place.timestamp) + "\"";
    if (!place.hostname.empty()) xml += " hostname=\"" + XmlEscaped(place.hostname) + "\"";
    xml += ">\n";
    for (const StepResult& r : results) {
        xml += "    <testcase classname=\"" + XmlEscaped(suite) + "\" name=\"" + XmlEscaped(r.name) + "\" time=\"" +
               SecondsText(r.seconds) + "\">\n";
        if (r.outcome == StepResult::Outcome::kSkipped) {
            xml += "      <skipped message=\"an earlier step failed\"/>\n";
        } else if (r.outcome == StepResult::Outcome::kFailed) {
            xml += "      <failure message=\"" + XmlEscaped(r.message) + "\"/>\n";
        }
        if (!r.trace.empty()) xml += "      <system-out>" + XmlEscaped(r.trace) + "</system-out>\n";
        if (!r.componentOutput.empty()) xml += "      <system-err>" + XmlEscaped(r.componentOutput) + "</system-err>\n";
        xml += "    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace vemo::tools
