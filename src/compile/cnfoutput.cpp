#include "compile/cnfoutput.h"

namespace kestrel {

AtomicFileOptions CnfOutput::optionsFor(const CnfContext& ctx)
{
    const std::string& folder = ctx.outputFolder;
    AtomicFileOptions o;
    o.confineFolder = ctx.outputFolderHandle;
    o.syncData = false;    // the build syncs the output folder once at its end
    o.syncFolder = false;
    o.confineTo = folder.empty() ? std::string(".") : folder;
    o.byteLimit = kMaxCnfFileBytes;
    o.createLate = true;  // the workers of a build would otherwise all create at once
    return o;
}

void CnfOutput::write(std::string_view text)
{
    if (!formatOnly_) {
        if (keep_)
            copy_.append(text);
        (void)file_->write(text);
        return;
    }
    // The same bound as the file's: after the first refusal nothing more counts.
    if (!tooLarge_ && text.size() > kMaxCnfFileBytes - measured_)
        tooLarge_ = true;
    if (!tooLarge_) {
        measured_ += text.size();
        if (keep_)
            copy_.append(text);
    }
}

}  // namespace kestrel
