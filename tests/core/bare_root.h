#pragma once
// A resource root with nothing copied into it: each test writes the files it needs.
#include "test_env.h"

inline TestEnv::Options bare_root() {
    TestEnv::Options o;
    o.copy_default_config = false;
    o.copy_languages = false;
    o.copy_assets = false;
    return o;
}
