#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// One stored value of each JSON kind, as compact JSON text, for the stores
// whose entries are texts: every one of these is something such a store does
// not understand, and must write back as it was.
inline std::vector<std::string> jsonOfEveryKindButText()
{
    return {"null",
            "true",
            "false",
            "7",
            "-7",
            "1.5",
            "18446744073709551615",
            "[]",
            R"(["x"])",
            R"(["x",1])",
            "{}",
            R"({"t":"Doc B"})",
            R"([[{"q":[true,null]}]])"};
}

} // namespace velmora::test
