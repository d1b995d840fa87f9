// The stand-in service as a process of its own, for the fault test to kill:
// serves the endpoint until it is killed. Given a path, it closes every
// connection each time a file appears there (and removes the file), and
// serves on.
#include "standin/service/stand_in_service.h"

#include <chrono>
#include <filesystem>
#include <thread>

int main(int argc, char** argv)
{
    vemo::service::ServiceEndpoint service;
    if (!service.start()) return 1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::error_code ignored;
        if (argc > 1 && std::filesystem::remove(argv[1], ignored)) service.closeAllConnections();
    }
}
