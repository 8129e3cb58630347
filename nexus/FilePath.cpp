/*
 * Normalises a path purely as text and answers questions about the file it names. The constructor
 * computes the normalised form through refresh, and later calls to refresh return at once because
 * stale is then false. Symbolic links are not consulted, so "link/.." is dropped whatever link
 * points to.
 */
#include "nexus/FilePath.hpp"

#include <sys/stat.h>

#include <vector>

#include "ncl/nxsexception.h"

namespace velmora {

FilePath::FilePath(const std::string& path) : original(path), stale(true)
{
    refresh();
}

void FilePath::refresh() const
{
    if (!stale)
        return;
    stale = false;
    normalised.clear();
    if (original.empty())
        return;

    const bool absolute = original[0] == '/';
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // The bound is inclusive so that the last part is handled too; it sets start to size + 1,
    // which ends the loop. "/a/b/../c" yields a, b, then a, then a and c: "/a/c".
    while (start <= original.size()) {
        std::string::size_type slash = original.find('/', start);
        if (slash == std::string::npos)
            slash = original.size();
        const std::string part = original.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A leading ".." in a relative path is kept and cannot be cancelled by another, so
            // "../../x" stays as it is.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            // "/.." is "/": nothing to climb above the root
            continue;
        }
        parts.push_back(part);
    }

    if (absolute)
        normalised = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            normalised += '/';
        normalised += parts[i];
    }
    if (normalised.empty())
        normalised = ".";
}

std::string FilePath::str() const
{
    refresh();
    return normalised;
}

bool FilePath::exists() const
{
    refresh();
    // Existence means that the path opens for reading, so an unreadable file counts as absent.
    std::ifstream in(normalised.c_str());
    const bool ok = in.is_open();
    in.close();
    return ok;
}

bool FilePath::isDirectory() const
{
    // A path that does not open gives false; only a stat failure after that throws.
    if (!exists())
        return false;
    struct stat info;
    if (stat(normalised.c_str(), &info) != 0)
        throw NxsException("stat call failed for " + normalised);
    return S_ISDIR(info.st_mode);
}

bool FilePath::openStream(std::ifstream& in) const
{
    refresh();
    in.open(normalised.c_str(), std::ios::in);
    if (in.is_open())
        in.clear();
    else
        in.setstate(std::ios::failbit);
    return in.is_open();
}

} // namespace velmora
