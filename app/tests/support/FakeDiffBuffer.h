// A core document for compare-session tests that differs from any target by
// the hunks it has not restored yet: each restored hunk is one replacement,
// and applying it removes the hunk and raises the revision.
#pragma once

#include "client/testing/recording_fakes.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quillet::app {

// A hunk at the line: "old" deleted, "new" inserted.
inline api::FfiDiffHunk changedLineHunk(std::uint32_t id, std::uint64_t line) {
    return api::FfiDiffHunk{
        id,
        line,
        1,
        line,
        1,
        {{api::FfiDiffHunkLineKind::delete_, "old"}, {api::FfiDiffHunkLineKind::insert, "new"}}};
}

struct FakeDiffBuffer {
    std::shared_ptr<api::testing::RecordingFfiDocument> document =
        std::make_shared<api::testing::RecordingFfiDocument>();
    std::vector<api::FfiDiffHunk> differences{changedLineHunk(1, 2), changedLineHunk(2, 9)};
    std::uint64_t revision = 1;

    FakeDiffBuffer() {
        document->onRevision = [this] { return revision; };
        document->onDiffWithText = [this](const std::string&) { return differences; };
        document->onPlanRestoreHunks = [this](const std::string&,
                                              const std::vector<std::uint32_t>& ids) {
            api::FfiEditPlan plan;
            for (const api::FfiDiffHunk& h : differences) {
                if (ids.empty() || std::ranges::count(ids, h.id)) {
                    plan.replacements.push_back(api::FfiReplacement{h.newStart, h.newStart, "old"});
                }
            }
            return plan;
        };
        document->onApplyEdits = [this](const std::vector<api::FfiReplacement>& replacements) {
            std::erase_if(differences, [&](const api::FfiDiffHunk& h) {
                return std::ranges::count(replacements, h.newStart, &api::FfiReplacement::start) >
                       0;
            });
            return ++revision;
        };
    }
};

} // namespace quillet::app
