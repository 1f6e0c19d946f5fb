#pragma once

#include <string>

// GVF text of effect files: an item group, and an effect around items.
inline std::string item(const std::string& type, const std::string& name, const std::string& values = "")
{
    return type + " " + name + "\n{\n" + values + "}\n";
}

inline std::string effect(const std::string& items, const std::string& values = "", const std::string& name = "Fx")
{
    return item("objEffect", name, values + items);
}
