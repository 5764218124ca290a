#pragma once

// The case of a parameterised test carries a name: the test is named by it,
// and a failure prints it rather than the case's bytes.
//
//   struct ScriptCase : NamedCase<ScriptCase> { std::string file; ... };
//   INSTANTIATE_TEST_SUITE_P(Files, ScriptTest, testing::Values(ScriptCase { "CrLines", ... }), CaseName());

#include <gtest/gtest.h>

#include <ostream>
#include <string>

template <class Case> struct NamedCase {
    const char* name;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};
