#pragma once

// The words of a host scene description: escaped names, typed values, object paths and
// parameter paths, shared by the reader and the writer.
#include <string>
#include <vector>

#include "platform/halvex/halvex_host.h"

namespace SceneText {

// Names and texts travel as one word: '%' and the bytes that would split or end a word (blank,
// tab, '#', '"', control bytes) are written as %XX, and so are the separators of a path ('/') or
// of a parameter path ('.').
std::string Escape(const Halvex::CString& text);
Halvex::CString Unescape(const std::string& word);

// A value with its type: "b:true", "i:3", "l:3", "f:0.5", "d:0.5", "s:<escaped text>", "e:".
std::string FormatValue(const Halvex::CValue& value);
bool ParseValue(const std::string& word, Halvex::CValue& out);
std::string FormatNumber(double value);

std::vector<std::string> Split(const std::string& text, char separator);

// The path of a 3D object: its names from below the scene root, joined by '/'.
std::string PathOf(const Halvex::X3DObject& object);
Halvex::X3DObject FindByPath(const std::string& path);

// An element is an object path or "@" and a library material's name. Parameter paths: a
// parameter of the object (its local kinematics included) or of a material's first shader,
// "shader.<parameter>" for a light's first shader, "<property>.<parameter>" for the object's
// properties; further ".<name>" for sub-parameters.
Halvex::ProjectItem FindElement(const std::string& element);
Halvex::Parameter FindParameter(const Halvex::ProjectItem& element, const std::string& path);

}  // namespace SceneText
