#pragma once
// What a .CNF file says, section by section: the header, the coverage, the information text,
// the sibling and neighbour blocks with their DNIC sections, the route section and the trailer,
// written in that order into a CnfOutput. The writer (cnfwriter) decides whether the file is
// written at all and what becomes of it; these only make its lines and its warnings.

#include <cstdint>
#include <string>
#include <vector>

#include "compile/cnfoutput.h"
#include "compile/cnfwriter.h"
#include "compile/routes.h"
#include "model/network.h"

namespace kestrel {

class CnfSections {
public:
    // The switch in `slot` of `site`, whose lines go to `out`; all are held by reference.
    CnfSections(const NetworkModel& model, int site, int slot, const CnfContext& ctx,
                CnfOutput& out);

    void writeHeader();
    // Also gathers the ghosts the route computation is handed (ghostList()).
    void writeCoverage();
    enum class InfoTextEnd { Written, Unreadable, Stopped };
    // Unreadable: `result` carries the outcome, the file and the line that say why.
    InfoTextEnd writeInfoText(CnfResult& result);
    void writeSiblings();
    void writeNeighbours();
    void writeOwnDnicSection();
    // Consumes the table as the file walks it.
    void writeRouteSection(RouteTable& table);
    void writeTrailer();

    const std::vector<int>& ghostList() const { return ghostList_; }

private:
    void message(const std::string& text);
    void warning(const std::string& what) { message("Warning: " + address_ + " " + what); }
    bool singleNode() const { return isSingleNode(self_.kind); }
    void writeDestinationLines(int t, const RouteList& r, const std::string& blockLine);
    void writeAddressList(int t);
    void writeDnicHeader(const std::string& dnic);

    const NetworkModel& m_;
    const int i_;
    const int j_;
    const CnfContext& ctx_;
    const Site& self_;
    const SwitchSlot& sw_;
    const std::string& address_;
    CnfOutput& out_;

    std::vector<int> ghostList_;
    std::vector<std::string> introducedDnics_;
    std::int32_t currentDnic_ = 0;
    std::string deferredMapRoutes_;
};

}  // namespace kestrel
