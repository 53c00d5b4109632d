#include "jet/check/check.h"

#include "commands.h"
#include "jet/base/error.h"
#include "jet/file/journal.h"

#include <cstdio>
#include <string>

// Exit status: 0 sound (a line for each note, then the summary), 1 faults (one line each) or an
// unreadable file, 2 a format the check does not walk.
int checkCommand(std::span<const std::string_view> args) {
    if (args.size() != 1) {
        return usageError("check");
    }
    try {
        // An update that was interrupted left the file half changed; its
        // journal puts the old pages back before anything is judged.
        const std::filesystem::path file(args[0]);
        if (jet::recoverInterruptedUpdate(file) == jet::Recovery::Ignored)
            warnOfIgnoredJournal(file);
        const jet::CheckReport report = jet::checkDatabase(file);
        if (!report.supported) {
            std::fprintf(stderr, "cheatsdb: %s\n", oneLine(report.summary).c_str());
            return 2;
        }
        if (!report.faults.empty()) {
            for (const std::string& f : report.faults)
                std::fprintf(stderr, "%s\n", oneLine(f).c_str());
            return 1;
        }
        // What Access corrects at a compact is told, and the file is sound.
        for (const std::string& n : report.notes)
            std::printf("%s\n", oneLine(n).c_str());
        std::printf("%s\n", oneLine(report.summary).c_str());
        return 0;
    } catch (const jet::Error& e) {
        return reportFailure(e);
    }
}
