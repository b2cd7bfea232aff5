/*
 * Glides are kept in a fixed array by rising start, and the ceiling at a position comes from the
 * last one begun by then, or from the base value when none has. glide_to reads the ceiling from
 * this list before adding to it, and hands the glide back so that another schedule can add the
 * same one. forget drops passed glides from the front and folds a finished last one into the base.
 */
#include "dsp/CeilingSchedule.h"

#include <algorithm>
#include <cmath>

namespace lsp::dspu
{
    namespace
    {
        constexpr double kPi = 3.14159265358979323846;

        // Counting step + 1 makes the first sample move already and the last land on 1: for a
        // length of 4 the weights are about 0.146, 0.5, 0.854 and 1.
        double weight (int64_t step, size_t length) noexcept
        {
            return 0.5 - 0.5 * std::cos (kPi * static_cast<double> (step + 1) / static_cast<double> (length));
        }
    }

    float CeilingSchedule::Glide::at (int64_t step) const noexcept
    {
        // The end returns the stored target itself, since the way through dB and pow could miss it
        // by a rounding.
        if (step + 1 >= static_cast<int64_t> (length))
            return to;
        return static_cast<float> (std::pow (10.0, (from_db + (to_db - from_db) * weight (step, length)) / 20.0));
    }

    void CeilingSchedule::reset (float ceiling) noexcept
    {
        count = 0;
        base = ceiling;
        base_db = 20.0 * std::log10 (static_cast<double> (ceiling));
    }

    const CeilingSchedule::Glide* CeilingSchedule::glide_for (int64_t position) const noexcept
    {
        for (size_t i = count; i > 0; --i)
            if (glides[i - 1].start <= position)
                return &glides[i - 1];
        return nullptr;
    }

    double CeilingSchedule::db_at (int64_t position) const noexcept
    {
        const Glide* g = glide_for (position);
        if (g == nullptr)
            return base_db;
        const int64_t step = position - g->start;
        if (step + 1 >= static_cast<int64_t> (g->length))
            return g->to_db;
        return g->from_db + (g->to_db - g->from_db) * weight (step, g->length);
    }

    CeilingSchedule::Glide CeilingSchedule::glide_to (int64_t start, float ceiling, size_t length) noexcept
    {
        Glide g;
        g.start = start;
        // Read before add, which may drop the very glide that sets the ceiling at start.
        g.from_db = db_at (start);
        g.to_db = 20.0 * std::log10 (static_cast<double> (ceiling));
        g.to = ceiling;
        // A length of 0 becomes 1, which puts the new ceiling in force at start itself.
        g.length = std::max<size_t> (length, 1);
        add (g);
        return g;
    }

    void CeilingSchedule::add (const Glide& glide) noexcept
    {
        // Later glides than this one's start are superseded; a full list gives its last place.
        while (count > 0 && glides[count - 1].start >= glide.start)
            --count;
        if (count == kMaxGlides)
            --count;
        glides[count++] = glide;
    }

    float CeilingSchedule::at (int64_t position) const noexcept
    {
        const Glide* g = glide_for (position);
        return g == nullptr ? base : g->at (position - g->start);
    }

    bool CeilingSchedule::still_from (int64_t position) const noexcept
    {
        if (count == 0)
            return true;
        const Glide& last = glides[count - 1];
        // A glide from 100 over 4 samples reaches its target at 103, so nothing moves from there
        // on.
        return position >= last.start + static_cast<int64_t> (last.length) - 1;
    }

    void CeilingSchedule::forget (int64_t position) noexcept
    {
        size_t first = 0;
        // The last glide begun by position stays in the list, since it still sets the ceiling
        // there.
        while (first + 1 < count && glides[first + 1].start <= position)
            ++first;
        std::copy (glides + first, glides + count, glides);
        count -= first;
        if (count == 1 && still_from (position))
        {
            base = glides[0].to;
            base_db = glides[0].to_db;
            count = 0;
        }
    }
}
