/*
 * Divides a total width among up to three panes, giving hidden ones zero. Stored ratios set the
 * starting widths; repeated passes then clamp these to the limits and spread what is left over or
 * lacking. Nothing is kept between calls.
 */
#include "workspace/PaneWidths.h"

#include <cmath>

namespace quillet::app::PaneWidths {

namespace {

constexpr int balancingPasses = 4;
// A difference below half a pixel is no difference.
constexpr double settled = 0.5;
// A pane this close to its limit counts as having reached it, so rounding cannot keep it a
// candidate.
constexpr double slack = 0.001;

// A missing, negative, infinite or NaN ratio counts as zero.
double ratioAt(const QList<double>& ratios, int index) {
    const double ratio = index < ratios.size() ? ratios[index] : 0.0;
    return std::isfinite(ratio) && ratio > 0 ? ratio : 0.0;
}

} // namespace

QList<int> visibleIndices(const QList<bool>& visible) {
    QList<int> indices;
    for (int i = 0; i < 3 && i < visible.size(); ++i) {
        if (visible[i]) {
            indices.append(i);
        }
    }
    return indices;
}

std::array<double, 3> widths(const QList<double>& ratios, const QList<bool>& visible, bool rail,
                             double total) {
    std::array<double, 3> w{0, 0, 0};
    const QList<int> shown = visibleIndices(visible);
    // Written as a negation so that a NaN total is turned away too.
    if (shown.isEmpty() || !(total > 0)) {
        return w;
    }
    const LimitTable& limit = limits(rail);

    double minimums = 0;
    for (int i : shown) {
        minimums += limit[i].minimum;
    }
    // Too narrow for the minimums, so they shrink in proportion: 200 and 300 in 400 become 160 and
    // 240.
    if (minimums >= total) {
        for (int i : shown) {
            w[i] = limit[i].minimum * total / minimums;
        }
        return w;
    }

    double ratioSum = 0;
    for (int i : shown) {
        ratioSum += ratioAt(ratios, i);
    }
    if (ratioSum > 0) {
        double sum = 0;
        for (int i : shown) {
            w[i] = ratioAt(ratios, i) * total;
            sum += w[i];
        }
        // The last visible pane takes the remainder, so ratios need not add up to 1.
        const int last = shown.last();
        w[last] = total - sum + w[last];
    } else {
        for (int i : shown) {
            w[i] = total / double(shown.size());
        }
    }

    for (int pass = 0; pass < balancingPasses; ++pass) {
        for (int i : shown) {
            if (w[i] <= limit[i].minimum) {
                w[i] = limit[i].minimum;
            }
            if (w[i] > limit[i].maximum) {
                w[i] = limit[i].maximum;
            }
        }
        double sum = 0;
        for (int i : shown) {
            sum += w[i];
        }
        const double difference = total - sum;
        if (std::abs(difference) < settled) {
            return w;
        }
        QList<int> candidates;
        for (int i : shown) {
            const bool canChange =
                difference > 0 ? w[i] < limit[i].maximum - slack : w[i] > limit[i].minimum + slack;
            if (canChange) {
                candidates.append(i);
            }
        }
        // With every visible pane at its limit, the sum may stay short of the total.
        if (candidates.isEmpty()) {
            return w;
        }
        // Equal shares may overshoot a limit; the next pass clamps them and spreads the rest.
        for (int i : candidates) {
            w[i] += difference / double(candidates.size());
        }
    }
    return w;
}

} // namespace quillet::app::PaneWidths
