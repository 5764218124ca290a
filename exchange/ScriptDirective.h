#pragma once

// Directives: comment lines of a script that pace it. A comment line whose
// second byte is '!' is one; to anything that reads scripts otherwise it is
// a comment like another.
//   ;!expect TEXT      wait until TEXT (the rest of the line, as it stands)
//                      has been received
//   ;!wait MS          pause MS milliseconds
//   ;!timeout SECONDS  the limit for the expects that follow (a decimal
//                      number of seconds, to the millisecond)
//   ;!starttls         start TLS on the connection, where TLS is offered

#include <cstdint>
#include <string>
#include <string_view>

struct ScriptDirective {
    enum Kind {
        notDirective, // a line that is no directive
        expect,
        wait,
        timeout,
        starttls,
        unknown, // a ";!" line naming no directive
        malformed, // a directive whose argument is wrong; text says how
    };

    Kind kind = notDirective;
    // expect: the bytes to wait for; malformed: what is wrong, in words.
    std::string text;
    // wait and timeout: milliseconds.
    std::uint64_t milliseconds = 0;
};

// The longest pause and the longest limit: a day.
constexpr std::uint64_t kLongestDirectiveMs = 24ull * 60 * 60 * 1000;

// Reads one script line (without its CR); bStartTls says whether ;!starttls
// is offered, and otherwise it is unknown.
ScriptDirective ParseScriptDirective(std::string_view line, bool bStartTls);
