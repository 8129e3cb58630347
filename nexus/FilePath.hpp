#ifndef VELMORA_NEXUS_FILEPATH_HPP
#define VELMORA_NEXUS_FILEPATH_HPP

#include <fstream>
#include <string>

namespace velmora {

// A file path as the Python program gives it, normalised before use: empty
// and "." parts are dropped, "a/.." pairs cancel, parts are joined with '/'.
// An absolute path keeps its root (and ".." cannot climb above it); a
// relative path that normalises to nothing is ".".
class FilePath {
public:
    explicit FilePath(const std::string& path);

    std::string str() const;
    bool exists() const;
    bool isDirectory() const;
    bool openStream(std::ifstream& in) const;

private:
    void refresh() const;

    std::string original;
    mutable std::string normalised;
    mutable bool stale;
};

} // namespace velmora

#endif
