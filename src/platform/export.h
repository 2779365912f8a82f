// Marks the entry points a module exports; everything else stays hidden.
#pragma once
#define KOVO_EXPORT extern "C" __attribute__((visibility("default")))
