// SPDX-License-Identifier: GPL-3.0-or-later
// The option table and "setoption": name and value parsing, range checks and side effects.
#include "engine/options.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitbase/bitbase.h"
#include "board/fatal.h"
#include "book/book.h"
#include "engine/search_thread.h"
#include "search/transtable.h"
#include "search/workers.h"

std::string engineAbout = "http://www.quelmar.org/";
int ponderEnabled       = 0;
int uciChess960         = 0;

namespace {
enum OptionType { SPIN = 0, STRING = 1, BUTTON = 2, CHECK = 3 };

struct UciOption {
    int value;                // spin and check: the default captured at registration
    std::string defaultText;  // string: the default
    int min, max;
    std::string name;
    int* integer;        // spin and check variable
    std::string* text;   // string variable
    OptionType type;
};

std::vector<UciOption> options;

void registerSpin(const char* name, int* variable, int min, int max) {
    options.push_back({*variable, "", min, max, name, variable, nullptr, SPIN});
}
void registerCheck(const char* name, int* variable) {
    options.push_back({*variable, "", 0, 0, name, variable, nullptr, CHECK});
}
void registerString(const char* name, std::string* variable) {
    options.push_back({0, *variable, 0, 0, name, nullptr, variable, STRING});
}
void registerButton(const char* name) {
    options.push_back({0, "", 0, 0, name, nullptr, nullptr, BUTTON});
}

bool sameName(const std::string& a, const char* b) { return g_ascii_strcasecmp(a.c_str(), b) == 0; }

// The next blank-separated word at or after p, and where it ends; false when there is none.
bool nextWord(const char* p, std::string& word, const char*& end) {
    while (*p && g_ascii_isspace(*p))
        ++p;
    if (!*p)
        return false;
    const char* start = p;
    while (*p && !g_ascii_isspace(*p))
        ++p;
    word.assign(start, p);
    end = p;
    return true;
}

// The word after the value keyword at p; false unless the keyword is exactly "value" and a word
// follows it. The word is read even after a keyword in another case, for the error message.
bool valueWord(const char* p, std::string& word) {
    std::string keyword;
    const char* end;
    if (!nextWord(p, keyword, end))
        return false;
    return nextWord(end, word, end) && keyword == "value";
}

// A spin value in the manner of "%d": optional sign and digits, anything after them ignored.
// Values beyond the 32-bit range are pinned to its ends, so the range check refuses them.
bool parseSpin(const std::string& word, int& value) {
    const char* start = word.c_str();
    char* end         = nullptr;
    errno             = 0;
    const long long parsed = std::strtoll(start, &end, 10);
    if (end == start)
        return false;
    value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : int(parsed);
    return true;
}

void applyValue(UciOption& option, const char* p) {
    std::string word;
    switch (option.type) {
    case STRING:
        if (valueWord(p, word))
            *option.text = word;
        break;
    case CHECK:
        if (!valueWord(p, word) || (!sameName(word, "true") && !sameName(word, "false")))
            fatalError("Wrong value %s!\n", word.c_str());
        *option.integer = sameName(word, "true");
        break;
    case SPIN: {
        const bool threads = sameName(option.name, "Threads");
        if (threads)
            stopWorkers();
        int value = 0;
        if (!valueWord(p, word) || !parseSpin(word, value))
            fatalError("Wrong uci option value (%s:%s)\n", option.name.c_str(), word.c_str());
        if (value < option.min || value > option.max)
            fatalError("Wrong uci option value (%s:%d)\n", option.name.c_str(), value);
        *option.integer = value;
        if (threads)
            startWorkers();
        break;
    }
    case BUTTON: break;
    }
}

void applySideEffects(const std::string& name) {
    if (sameName(name, "Clear Hash")) {
        transTableClear();
    } else if (sameName(name, "Hash")) {
        transTableFree();
        transTableAllocate();
    } else if (sameName(name, "Book File")) {
        bookClose();
        bookOpen();
    } else if (sameName(name, "Bitbases Path") || sameName(name, "Bitbases Cache Size")) {
        bitbaseLoad();
    }
}
}  // namespace

void registerOptions() {
    options.clear();
    registerSpin("MultiPV", &multiPv, 1, 20);
    registerSpin("Threads", &threadCount, 1, MAX_THREADS);
    registerSpin("Hash", &hashMegabytes, 1, 4096);
    registerCheck("OwnBook", &ownBook);
    registerString("Book File", &bookFile);
    registerString("Bitbases Path", &bitbasesPath);
    registerSpin("Bitbases Cache Size", &bitbaseCacheMegabytes, 1, 256);
    registerButton("Clear Hash");
    registerString("UCI_EngineAbout", &engineAbout);
    registerCheck("Ponder", &ponderEnabled);
    registerCheck("UCI_Chess960", &uciChess960);
    registerCheck("UCI_LimitStrength", &limitStrength);
    registerSpin("UCI_Elo", &strengthElo, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
    registerSpin("Move Overhead", &moveOverhead, 0, MAX_MOVE_OVERHEAD_MS);
}

void freeOptions() { options.clear(); }

void printOptions() {
    for (const UciOption& option : options) {
        const char* name = option.name.c_str();
        switch (option.type) {
        case SPIN:
            std::printf("option name %s type spin default %i min %i max %i\n", name, option.value,
                        option.min, option.max);
            break;
        case STRING:
            std::printf("option name %s type string default %s\n", name,
                        option.defaultText.c_str());
            break;
        case BUTTON: std::printf("option name %s type button\n", name); break;
        case CHECK:
            std::printf("option name %s type check default %s\n", name,
                        option.value ? "true" : "false");
            break;
        }
    }
}

void setOptionCommand(const char* text) {
    // A search that has printed its "bestmove" may still be ending: it is joined before any
    // option variable, table, book or worker it used is changed.
    stopSearch();
    // The name is every word between "name" and "value", joined by single blanks.
    std::string name, word;
    const char* p = text;
    const char* end;
    if (nextWord(p, word, end) && word == "name" && nextWord(end, name, end)) {
        p = end;
        while (nextWord(p, word, end) && !sameName(word, "value")) {
            name += ' ';
            name += word;
            p = end;
        }
    }
    UciOption* found = nullptr;
    for (UciOption& option : options)
        if (sameName(option.name, name.c_str())) {
            found = &option;
            break;
        }
    if (found)
        applyValue(*found, p);
    else
        std::printf("info wrong uci option name (%s)\n", name.c_str());
    applySideEffects(name);
}
