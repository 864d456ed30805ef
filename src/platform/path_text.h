// Path text: how a path is split into the names it is resolved by, and the
// text of the place a resolution has reached. Pure string work; nothing
// here looks at the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// The names of a path in order, without the empty names that repeated or
// leading slashes make. "." and ".." are kept. A path that ends in '/'
// gets a final "." (it names a directory). The root itself is no name:
// "/" gives none, and so does "".
std::vector<std::string> SplitPath(std::string_view path);

// `name` in the directory `directory`: the name alone when the directory is
// "" (the current directory), else the two joined by one '/'.
std::string JoinPath(std::string_view directory, std::string_view name);

// The text of a directory that a resolution has reached, going down one
// name and up one ".." at a time: "" for the starting directory of a
// relative path, "/" for the root. Going up from the root stays there;
// going up from the start of a relative path adds "..".
class PathText {
 public:
  // Starts at the root (absolute) or at the current directory.
  void Restart(bool absolute);
  void Down(std::string_view name);
  void Up();
  std::string Text() const;

 private:
  bool absolute_ = false;
  std::vector<std::string> names_;
};

}  // namespace os
