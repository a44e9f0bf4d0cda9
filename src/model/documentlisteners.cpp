#include "model/document.h"

// The document's life (made, copied, ended) and the listeners it tells of each change.

#include <map>
#include <memory>
#include <new>
#include <utility>

namespace kestrel {

struct DocumentSubscription::Table {
    std::map<int, DocumentListener> listeners;
    int next = 1;
};

DocumentSubscription::DocumentSubscription(DocumentSubscription&& o) noexcept
    : table_(std::move(o.table_)), id_(std::exchange(o.id_, 0))
{
}

DocumentSubscription& DocumentSubscription::operator=(DocumentSubscription&& o) noexcept
{
    if (this != &o) {
        if (auto t = table_.lock())
            t->listeners.erase(id_);
        table_ = std::move(o.table_);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

DocumentSubscription::~DocumentSubscription()
{
    if (auto t = table_.lock())
        t->listeners.erase(id_);
}

Document::Document() : listeners_(std::make_shared<DocumentSubscription::Table>())
{
    startHistory();
}

// A copy is a separate document: it shares no listeners with the original.
Document::Document(const Document& o)
    : model_(o.model_), drawing_(o.drawing_), startFolder(o.startFolder),
      allowTextsOutside(o.allowTextsOutside), fileStamp(o.fileStamp), history_(o.history_),
      changedWithoutStep_(o.changedWithoutStep_),
      listeners_(std::make_shared<DocumentSubscription::Table>())
{
}

Document& Document::operator=(const Document& o)
{
    model_ = o.model_;
    drawing_ = o.drawing_;
    startFolder = o.startFolder;
    allowTextsOutside = o.allowTextsOutside;
    fileStamp = o.fileStamp;
    history_ = o.history_;
    changedWithoutStep_ = o.changedWithoutStep_;
    return *this;
}

Document::~Document() = default;

DocumentSubscription Document::subscribe(DocumentListener listener)
{
    const int id = listeners_->next++;
    listeners_->listeners.emplace(id, std::move(listener));
    return DocumentSubscription(listeners_, id);
}

std::vector<DocumentListener> Document::listenersNow() const
{
    // A listener may subscribe or unsubscribe while it is told; work on a copy.
    std::vector<DocumentListener> copy;
    copy.reserve(listeners_->listeners.size());
    for (const auto& [id, listener] : listeners_->listeners)
        if (listener)
            copy.push_back(listener);
    return copy;
}

void Document::tell(const std::vector<DocumentListener>& listeners, const DocumentChange& change)
{
    // The change is made by now. A view that runs out of memory half-way through its update
    // must not keep showing the map as it was (the user would take the step for undone), nor
    // keep the others from hearing of it: all are told, and after a shortage all are told once
    // more (views bring themselves up to date from the document, so telling twice does no
    // harm). The shortage then goes on to the command, which tells the user.
    bool shortOfMemory = false;
    for (const DocumentListener& listener : listeners) {
        try {
            listener(change);
        } catch (const std::bad_alloc&) {
            shortOfMemory = true;
        }
    }
    if (shortOfMemory) {
        for (const DocumentListener& listener : listeners)
            listener(change);
        throw std::bad_alloc();
    }
}

void Document::notify(const DocumentChange& change) { tell(listenersNow(), change); }

}  // namespace kestrel
