#pragma once
// The bytes of one .CNF file on their way out: into a temporary file beside the target, renamed
// over it once complete, or only measured (and kept, on request) when the file is formatted and
// nothing is written. It notes the first text outside the Text block that holds a control
// character, so the writer can refuse the file before it is put in place.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "compile/cnfwriter.h"
#include "model/fileio.h"

namespace kestrel {

inline constexpr const char* kCnfLineEnd = "\r\n";

// A stop or a failure never leaves a partial file or loses the previous one. The one exception
// is an unreadable information text: the file is then kept as far as it got.
class CnfOutput {
public:
    explicit CnfOutput(const CnfContext& ctx)
        : file_(std::make_shared<AtomicFile>(optionsFor(ctx))), formatOnly_(ctx.formatOnly)
    {
    }

    bool open(const std::string& path, bool absent)
    {
        return formatOnly_ || file_->create(path, absent);
    }

    void raw(std::string_view text)
    {
        if (text.empty())
            return;
        if (text != kCnfLineEnd)
            inspect(text);
        write(text);
    }
    // Text composed of lines that were inspected piece by piece as they were put together.
    void rawInspected(std::string_view text) { write(text); }
    // Remembers the first text outside the Text block that holds a control character.
    void inspect(std::string_view text)
    {
        if (!verbatim_ && controlLine_.empty() && holdsControlCharacter(text))
            controlLine_ = text;
    }
    void line(std::string_view text)
    {
        raw(text);
        raw(kCnfLineEnd);
    }
    // Inside the Text block the information text's own bytes are copied as they are.
    void setVerbatim(bool on) { verbatim_ = on; }
    // The first text outside the Text block that held a control character, if any.
    const std::string& controlLine() const { return controlLine_; }
    std::size_t size() const { return formatOnly_ ? measured_ : file_->bytesWritten(); }
    // Keeps what is written, to compare it with the file it replaces or, formatted only, to
    // hand it out.
    void keepCopy() { keep_ = true; }
    const std::string& copy() const { return copy_; }
    std::string takeCopy() { return std::move(copy_); }

    bool failed() const { return fault() != FileFault::None; }
    FileFault fault() const
    {
        return !formatOnly_ ? file_->fault() : tooLarge_ ? FileFault::TooLarge : FileFault::None;
    }
    std::string problem() const
    {
        return !formatOnly_ ? file_->problem() : tooLarge_ ? tooLargeProblem(kMaxCnfFileBytes) : "";
    }

    // Puts the file in place; false when anything written did not reach it.
    bool commit() { return formatOnly_ ? !tooLarge_ : file_->commit(); }
    // Closes the complete file under its temporary name and hands it over, or nothing when
    // anything written did not reach it.
    std::shared_ptr<AtomicFile> release()
    {
        if (!file_->close())
            return nullptr;
        return std::exchange(file_, std::make_shared<AtomicFile>());
    }
    // Leaves the previous file (if any) as it was.
    void discard() { file_->discard(); }
    const AtomicFile& file() const { return *file_; }

    // How a build's .CNF file is made: also what tells where a link at its name leads.
    static AtomicFileOptions optionsFor(const CnfContext& ctx);

private:
    void write(std::string_view text);

    std::shared_ptr<AtomicFile> file_;
    const bool formatOnly_;
    std::size_t measured_ = 0;
    bool tooLarge_ = false;
    bool verbatim_ = false;
    bool keep_ = false;
    std::string copy_;
    std::string controlLine_;
};

}  // namespace kestrel
