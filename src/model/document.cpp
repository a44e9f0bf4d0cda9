#include "model/document.h"

#include <filesystem>

namespace kestrel {

std::string documentFolder(const Document& doc)
{
    const std::string& f = doc.model.currentFileName;
    if (f.empty() || f == kUntitledMap)
        return doc.startFolder;
    std::filesystem::path p(f);
    if (!p.has_parent_path())
        return doc.startFolder;
    return p.parent_path().string();
}

std::string resolveInDocumentFolder(const Document& doc, const std::string& name)
{
    std::filesystem::path p(name);
    if (p.is_absolute())
        return name;
    return (std::filesystem::path(documentFolder(doc)) / p).string();
}

}  // namespace kestrel
