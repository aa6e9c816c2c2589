// The command line of orvi: every subcommand is a row of the command table
// (main.cpp) naming its options; one parser (getopt_long) reads them all
// and one printer writes every --help.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvi::cli {

struct Option {
    const char* name;       // long name, "--name"
    char shortName;         // 0: none
    const char* arg;        // the value's name in the help ("N"); nullptr for a switch
    const char* help;
    bool repeat = false;    // may be given more than once
};

// What the parser read: the value(s) of each option by long name, and the
// operands.
class Parsed {
public:
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given, or fallback.
    const std::string& get(const std::string& name, const std::string& fallback = empty()) const;
    const std::vector<std::string>& all(const std::string& name) const;
    std::vector<std::string> operands;

    void add(const std::string& name, const std::string& value) { values_[name].push_back(value); }

private:
    static const std::string& empty();
    std::map<std::string, std::vector<std::string>> values_;
};

struct Command {
    const char* name;
    const char* synopsis;     // after "orvi <name> "
    const char* summary;      // one line of `orvi --help`
    const char* description;  // the paragraph of `orvi <name> --help`
    std::vector<Option> options;
    int (*run)(const Parsed&);
    // More help after the options (nullptr: none), given what was parsed.
    void (*moreHelp)(const Parsed&) = nullptr;
};

// Parses argv (argv[0] is the subcommand) by the command's options with
// getopt_long. Returns -1 to go on, or the exit code: 0 after --help, 2
// after an error (reported on stderr).
int parse(const Command& command, int argc, char** argv, Parsed& out);

void printHelp(const Command& command, const Parsed& parsed);

// Prints "orvi <command>: <message>" and a pointer to the help on stderr; 2.
int usageError(const char* command, const std::string& message);

// An integer in [lo, hi], the whole text.
bool parseLong(const std::string& s, long lo, long hi, long& out);

}  // namespace orvi::cli
