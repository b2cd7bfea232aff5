#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// JUCE is started here rather than in a static inside a benchmark: a static
// initialiser would shut JUCE down after its singletons were already gone.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
