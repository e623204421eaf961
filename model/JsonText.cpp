/*
 * Quotes a byte string as a JSON string literal, escaping only quotes, backslashes and control
 * bytes.
 */
#include "model/JsonText.h"

#include "model/Error.h"

namespace orvane {

std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += format("\\u%04x", unsigned(static_cast<unsigned char>(c)));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace orvane
