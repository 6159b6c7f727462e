#pragma once
#include <string>
#include <string_view>

namespace qorn::shell {

// The content type of an embedded file, from its extension, else from its
// first bytes. Texts carry "charset=utf-8": the front end's scripts hold
// Vietnamese texts, and WebKit would otherwise guess the encoding.
std::string mime_type_for(std::string_view path, std::string_view bytes);

}  // namespace qorn::shell
