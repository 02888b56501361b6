// For tests only: watches the write calls of bundle building.
#pragma once
#include <cstddef>
#include <functional>

// Called with the size of every write to a bundle's destination; an empty
// function stops watching.
void SetSelfExtractWriteObserver(std::function<void(size_t)> observer);
