/*
 * Carries a scroll position from one pane to the other by way of the document. The publishing side
 * turns its offset into a scroll fraction, probes the content at that fraction and names the span
 * found there. The receiving side looks for the same place among its own spans, by line, block or
 * offset, and applies its share of the content height to its own scroll range. No state is kept
 * between calls; the searches rely on spans being in document order.
 */
#include "document/ScrollSync.h"

#include <algorithm>
#include <cmath>
#include <ranges>

namespace quillet::app {
namespace {

double yAt(const ScrollSyncSpan& span, double progress) {
    // A span whose maxY lies above its minY counts as flat, so it gives its top whatever the
    // progress.
    return span.minY + std::max(span.maxY - span.minY, 0.0) * progress;
}

// The span holding the offset, scanning from the last; an offset before the
// first span takes the first.
const ScrollSyncSpan* spanHolding(std::uint64_t offset, const std::vector<ScrollSyncSpan>& spans) {
    // Both ends are inclusive, so the reverse scan settles a shared boundary: with spans 0..10 and
    // 10..20, offset 10 takes the second, at its top.
    for (const ScrollSyncSpan& span : std::views::reverse(spans)) {
        if (span.utf16Start <= offset && offset <= span.utf16End) {
            return &span;
        }
    }
    if (!spans.empty() && offset < spans.front().utf16Start) {
        return &spans.front();
    }
    return nullptr;
}

// Where the request's block position lies in the spans: by its block's
// span, else by the span holding its offset; none when no span has it.
std::optional<double> blockY(const ScrollSyncRequest& request,
                             const std::vector<ScrollSyncSpan>& spans) {
    // A named block missing from the spans gives none rather than trying the offset here; the
    // caller then interpolates from the offset.
    if (request.blockID) {
        const auto span = std::ranges::find(spans, *request.blockID, &ScrollSyncSpan::blockID);
        return span != spans.end() ? std::optional(yAt(*span, request.blockProgress))
                                   : std::nullopt;
    }
    const ScrollSyncSpan* span = spanHolding(request.utf16Offset, spans);
    if (!span) {
        return std::nullopt;
    }
    double progress = request.blockProgress;
    // The offset decides the progress: 15 in a span 10..30 gives 0.25. An empty span would divide
    // by zero, so it keeps the published progress. The comparison comes before the subtraction
    // because the unsigned difference would wrap.
    if (span->utf16End > span->utf16Start) {
        progress = request.utf16Offset < span->utf16Start
                       ? 0
                       : std::clamp(static_cast<double>(request.utf16Offset - span->utf16Start) /
                                        static_cast<double>(span->utf16End - span->utf16Start),
                                    0.0, 1.0);
    }
    return yAt(*span, progress);
}

// Between the blocks around the offset, when no span holds it: the bottom of
// the last block ending at or before it and the top of the first block
// starting at or after it, with the document's ends standing in for missing
// neighbours.
double interpolatedY(std::uint64_t offset, std::uint64_t length,
                     const std::vector<ScrollSyncSpan>& spans, double contentHeight) {
    const auto before = std::ranges::find_if(
        std::views::reverse(spans), [&](const auto& span) { return span.utf16End <= offset; });
    const bool hasBefore = before != std::views::reverse(spans).end();
    const double e = hasBefore ? static_cast<double>(before->utf16End) : 0;
    const double b = hasBefore ? before->maxY : 0;

    const auto after = std::ranges::find_if(spans, [&](const auto& span) {
        // An empty span at the offset passes both searches; barring its id keeps it from being its
        // own neighbour.
        return span.utf16Start >= offset && !(hasBefore && span.blockID == before->blockID);
    });
    const bool hasAfter = after != spans.end();
    const double s =
        hasAfter ? static_cast<double>(after->utf16Start) : static_cast<double>(length);
    const double t = hasAfter ? after->minY : contentHeight;

    // A block ending at 10 with its bottom at y 100 and the next starting at 20 with its top at y
    // 140 put offset 15 at y 120. Requiring s > e avoids a division by zero, and the min stops an
    // offset past the document's end from going below t.
    if (s > e && t >= b) {
        return b + (t - b) * (std::min(s, static_cast<double>(offset)) - e) / (s - e);
    }
    return b <= 0 ? 0 : std::min(contentHeight, b);
}

} // namespace

std::optional<ScrollSyncSpan> ScrollSyncSpan::nearest(double y,
                                                      const std::vector<ScrollSyncSpan>& spans) {
    if (spans.empty()) {
        return std::nullopt;
    }
    if (y <= spans.front().minY) {
        return spans.front();
    }
    if (y >= spans.back().maxY) {
        return spans.back();
    }
    for (const ScrollSyncSpan& span : spans) {
        // The half-open test gives a shared edge to the lower span; the second test lets a span of
        // no height match at exactly its own y.
        if ((span.minY <= y && y < span.maxY) || (span.minY == y && span.maxY == y)) {
            return span;
        }
    }
    const ScrollSyncSpan* best = nullptr;
    double bestDistance = 0;
    for (const ScrollSyncSpan& span : spans) {
        const double distance = y < span.minY ? span.minY - y : y > span.maxY ? y - span.maxY : 0;
        // Reached when y lies in a gap, or on a bottom edge with a gap below: with spans 0..10 and
        // 14..20, y 10 takes the first at distance 0.
        if (!best || distance < bestDistance) {
            best = &span;
            bestDistance = distance;
        }
    }
    return *best;
}

std::optional<double> ScrollSyncRequest::fractionOf(double offset, double viewportHeight,
                                                    double contentHeight) {
    const double range = contentHeight - viewportHeight;
    // Written as negated comparisons so that NaN heights are refused too.
    if (!(contentHeight > 0) || !(range > 0)) {
        return std::nullopt;
    }
    return std::clamp(offset, 0.0, range) / range;
}

ScrollSyncRequest ScrollSyncRequest::published(ScrollOrigin origin, double offset,
                                               double viewportHeight, double contentHeight,
                                               const std::vector<ScrollSyncSpan>& spans,
                                               std::uint64_t length) {
    ScrollSyncRequest request;
    request.id = QUuid::createUuid();
    request.origin = origin;
    const std::optional<double> fraction = fractionOf(offset, viewportHeight, contentHeight);
    // The fraction stays 0 here, which targetScrollOffset answers with the receiver's top before
    // it looks at the block.
    if (!fraction) {
        if (!spans.empty()) {
            request.blockID = spans.front().blockID;
        }
        return request;
    }
    const double f = std::clamp(*fraction, 0.0, 1.0);
    // With content 1000, viewport 200 and offset 400 the fraction is 0.5 and the probe 500, the
    // middle of the viewport.
    const double probe = f * contentHeight;
    if (const std::optional<ScrollSyncSpan> span = ScrollSyncSpan::nearest(probe, spans)) {
        const double height = span->maxY - span->minY;
        // A probe outside the nearest span clamps to the edge it is closest to.
        const double p = height > 0 ? std::clamp((probe - span->minY) / height, 0.0, 1.0) : 0.0;
        const std::uint64_t extent =
            span->utf16End > span->utf16Start ? span->utf16End - span->utf16Start : 0;
        request.utf16Offset = std::min(
            length, span->utf16Start + static_cast<std::uint64_t>(std::floor(double(extent) * p)));
        request.blockID = span->blockID;
        request.blockProgress = p;
    } else {
        // With no spans blockID stays empty, so the receiver finds the place by offset.
        request.utf16Offset =
            std::min(length, static_cast<std::uint64_t>(std::floor(double(length) * f)));
        request.blockProgress = f;
    }
    request.scrollFraction = f;
    return request;
}

double ScrollSyncRequest::targetScrollOffset(std::uint64_t length,
                                             const std::vector<ScrollSyncSpan>& spans,
                                             double viewportHeight, double contentHeight,
                                             std::optional<double> lineY) const {
    if (contentHeight <= 0) {
        return 0;
    }
    const double maxOffset = std::max(contentHeight - viewportHeight, 0.0);
    // The ends are settled before any lookup, so they match exactly even where the spans do not
    // reach the ends of the content.
    if (maxOffset <= 0 || scrollFraction <= 0) {
        return 0;
    }
    if (scrollFraction >= 1) {
        return maxOffset;
    }

    std::optional<double> y = lineY ? lineY : blockY(*this, spans);
    if (!y) {
        y = length == 0 ? scrollFraction * contentHeight
                        : interpolatedY(utf16Offset, length, spans, contentHeight);
    }
    // Reverses the probe in published: y 300 in content 2000 with viewport 400 gives 0.15 of 1600,
    // so offset 240.
    return std::clamp(*y / contentHeight, 0.0, 1.0) * maxOffset;
}

} // namespace quillet::app
