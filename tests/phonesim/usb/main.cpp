// phonesim_usb: the simulated USB bus with its phones as a process of its own.
//   phonesim_usb --bus SOCKET [--phone PHONE]...
// PHONE describes one phone as key=value pairs (parsePhoneDescription).
// Commands on standard input, one a line: "plug PHONE", "unplug NAME", "answer NAME"
// (the tunnel opens a holdopen phone held), "quit".
// Every event of the bus and its phones is one line on standard output.
#include "UsbBus.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::mutex outputLock;
    auto emit = [&outputLock](const std::string& line) {
        std::lock_guard<std::mutex> lock(outputLock);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    };

    std::string busPath;
    std::vector<phonesim::UsbPhoneConfig> phones;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--bus") == 0 && hasValue) {
            busPath = argv[++i];
        } else if (std::strcmp(argv[i], "--phone") == 0 && hasValue) {
            phonesim::UsbPhoneConfig config;
            if (!phonesim::parsePhoneDescription(argv[++i], &config)) {
                std::fprintf(stderr, "bad phone: %s\n", argv[i]);
                return 2;
            }
            phones.push_back(config);
        } else {
            std::fprintf(stderr, "usage: %s --bus SOCKET [--phone PHONE]...\n", argv[0]);
            return 2;
        }
    }
    if (busPath.empty()) {
        std::fprintf(stderr, "usage: %s --bus SOCKET [--phone PHONE]...\n", argv[0]);
        return 2;
    }

    phonesim::UsbBus bus(busPath, emit);
    if (!bus.start()) {
        std::fprintf(stderr, "cannot serve %s\n", busPath.c_str());
        return 1;
    }
    for (const auto& config : phones)
        bus.plug(config);
    emit("ready");

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line.rfind("plug ", 0) == 0) {
            phonesim::UsbPhoneConfig config;
            if (phonesim::parsePhoneDescription(line.substr(5), &config))
                bus.plug(config);
            else
                emit("error " + line);
        } else if (line.rfind("unplug ", 0) == 0) {
            bus.unplug(line.substr(7));
        } else if (line.rfind("answer ", 0) == 0) {
            bus.answerHeldOpens(line.substr(7));
        } else if (!line.empty()) {
            emit("error " + line);
        }
    }
    bus.stop();
    return 0;
}
