#pragma once

#include <memory>

namespace platform::base {

template <auto free_function> struct FreeWith {
    template <typename T> void operator()(T* handle) const { free_function(handle); }
};

// A handle of a C library, freed by its own function when it goes:
// CHandle<xmlDoc, xmlFreeDoc>, CHandle<CURL, curl_easy_cleanup>.
template <typename T, auto free_function>
using CHandle = std::unique_ptr<T, FreeWith<free_function>>;

} // namespace platform::base
