/*
 * Parses a command's arguments with getopt_long into a Parsed record and prints the command's
 * help. parse appends a help option to the command's own options, turns them into getopt's long
 * table and short string, and stores each value under its option name. It returns -1 when the
 * caller should run the command, 0 once help has been printed, and 2 from usageError on any bad
 * option. printHelp lists the same options, help included, in the same order.
 */
#include "tools/orvi/cli.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvi::cli {

const std::string& Parsed::empty() {
    static const std::string e;
    return e;
}

const std::string& Parsed::get(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    // The last value wins, so a repeated option reads as its latest value; an absent name yields
    // fallback.
    return it == values_.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string>& Parsed::all(const std::string& name) const {
    static const std::vector<std::string> none;
    auto it = values_.find(name);
    return it == values_.end() ? none : it->second;
}

int usageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "orvi %s: %s\n(orvi %s --help lists the options)\n", command, message.c_str(), command);
    return 2;
}

// Only a whole decimal string within [lo, hi] passes, and out changes only then. For example, "80"
// with 1..9999 sets 80, while "", "8x" or "0" return false.
bool parseLong(const std::string& s, long lo, long hi, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

namespace {

const Option kHelp{"help", 'h', nullptr, "this text"};

}  // namespace

int parse(const Command& command, int argc, char** argv, Parsed& out) {
    std::vector<Option> options = command.options;
    options.push_back(kHelp);
    std::vector<option> longs;
    std::string shorts = ":";  // report a missing value as ':'
    for (size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        // The value 256 + i lies above every character, so a long match is found by its index: the
        // third option returns 258.
        longs.push_back({o.name, o.arg ? required_argument : no_argument, nullptr, static_cast<int>(256 + i)});
        if (o.shortName) {
            shorts += o.shortName;
            if (o.arg) shorts += ':';
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 0;  // a fresh scan
    bool help = false;
    while (true) {
        // Cleared each round so the word reported for an error never comes from an earlier option.
        optopt = 0;
        const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        // The word at fault: a short option by its letter, a long one as written.
        const std::string word = optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                        : std::string(optind > 0 && optind <= argc ? argv[optind - 1] : "");
        if (c == '?') return usageError(command.name, std::string("unknown option ") + word);
        if (c == ':') return usageError(command.name, std::string(word) + " needs a value");
        const Option* o = nullptr;
        if (c >= 256) {
            o = &options[static_cast<size_t>(c - 256)];
        } else {
            for (const Option& s : options)
                if (s.shortName == c) o = &s;
        }
        if (!o) return usageError(command.name, std::string("unknown option ") + word);
        // Help is only noted here, so later options are still checked and their errors win over
        // help.
        if (o == &options.back()) {
            help = true;
            continue;
        }
        if (!o->repeat && out.has(o->name))
            return usageError(command.name, std::string("--") + o->name + " given twice");
        // A flag without a value is stored as "1" so has() finds it.
        out.add(o->name, o->arg ? optarg : "1");
    }
    // GNU getopt_long moves non-options behind the options, so everything from optind on is an
    // operand.
    for (int i = optind; i < argc; ++i) out.operands.emplace_back(argv[i]);
    if (help) {
        printHelp(command, out);
        return 0;
    }
    return -1;
}

void printHelp(const Command& command, const Parsed& parsed) {
    std::printf("usage: orvi %s %s\n\n%s\n\noptions:\n", command.name, command.synopsis, command.description);
    std::vector<Option> options = command.options;
    options.push_back(kHelp);
    for (const Option& o : options) {
        std::string left = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
        left += std::string("--") + o.name;
        if (o.arg) left += std::string(" ") + o.arg;
        // Pads the left column to 26 characters so the help texts line up.
        std::printf("  %-26s %s%s\n", left.c_str(), o.help, o.repeat ? " (repeatable)" : "");
    }
    if (command.moreHelp) command.moreHelp(parsed);
}

}  // namespace orvi::cli
