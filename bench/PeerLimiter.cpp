#include "PeerLimiter.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <climits>
#include <map>
#include <memory>

namespace peer
{
    namespace
    {
        const char* const kMonoUri = "http://gareus.org/oss/lv2/dpl#mono";
        const char* const kStereoUri = "http://gareus.org/oss/lv2/dpl#stereo";

        struct UridMap
        {
            std::map<std::string, LV2_URID> ids;
            std::vector<std::string> uris;

            static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
            {
                auto& self = *static_cast<UridMap*> (handle);
                const auto [it, added] = self.ids.emplace (uri, static_cast<LV2_URID> (self.ids.size() + 1));
                if (added)
                    self.uris.push_back (uri);
                return it->second;
            }

            static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID id)
            {
                const auto& self = *static_cast<UridMap*> (handle);
                return id >= 1 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
            }
        };

        struct World
        {
            World()
            {
                // The system's plug-ins only, never copies in the user's folders.
                setenv ("LV2_PATH", "/usr/lib/lv2", 1);
                world = lilv_world_new();
                lilv_world_load_all (world);
            }
            ~World() { lilv_world_free (world); }

            const LilvPlugin* find (const char* uri) const
            {
                LilvNode* node = lilv_new_uri (world, uri);
                const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
                lilv_node_free (node);
                return plugin;
            }

            LilvWorld* world = nullptr;
        };

        World& world()
        {
            static World instance;
            return instance;
        }

        // A DAW's audio thread flushes denormals; the peer's filters would
        // otherwise crawl through them in quiet passages.
        struct FlushDenormals
        {
            FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040); }
            ~FlushDenormals() { _mm_setcsr (saved); }
            unsigned int saved;
        };
    }

    bool available()
    {
        return world().find (kStereoUri) != nullptr;
    }

    namespace
    {
        // One instance, its ports connected to buffers of one block.
        class Instance
        {
        public:
            Instance (const LilvPlugin* plugin, double rate, size_t channels, size_t blockSize, const Settings& settings)
                : block (blockSize), in (channels, std::vector<float> (blockSize)), out (channels, std::vector<float> (blockSize))
            {
                const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
                instance = lilv_plugin_instantiate (plugin, rate, features);
                if (instance == nullptr)
                    return;

                sequence = UridMap::map (&urids, LV2_ATOM__Sequence);
                const uint32_t ports = lilv_plugin_get_num_ports (plugin);
                controls.assign (ports, 0.0f);
                LilvNode* audioClass = lilv_new_uri (world().world, LV2_CORE__AudioPort);
                LilvNode* inputClass = lilv_new_uri (world().world, LV2_CORE__InputPort);
                LilvNode* controlClass = lilv_new_uri (world().world, LV2_CORE__ControlPort);
                size_t audioIn = 0, audioOut = 0;
                for (uint32_t i = 0; i < ports; ++i)
                {
                    const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
                    const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                    const bool isInput = lilv_port_is_a (plugin, port, inputClass);
                    if (lilv_port_is_a (plugin, port, audioClass))
                        lilv_instance_connect_port (instance, i, isInput ? in[audioIn++].data() : out[audioOut++].data());
                    else if (lilv_port_is_a (plugin, port, controlClass))
                    {
                        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
                        controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                        for (LilvNode* node : { defaultValue, minimum, maximum })
                            lilv_node_free (node);
                        if (symbol == "gain")
                            controls[i] = settings.gainDb;
                        else if (symbol == "threshold")
                            controls[i] = settings.thresholdDb;
                        else if (symbol == "truepeak")
                            controls[i] = settings.truePeak ? 1.0f : 0.0f;
                        else if (symbol == "latency")
                            latencyPort = i;
                        lilv_instance_connect_port (instance, i, &controls[i]);
                    }
                    else
                        lilv_instance_connect_port (instance, i, isInput ? atomIn.data() : atomOut.data());
                }
                for (LilvNode* node : { audioClass, inputClass, controlClass })
                    lilv_node_free (node);
                lilv_instance_activate (instance);
            }

            ~Instance()
            {
                if (instance == nullptr)
                    return;
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }

            bool ready() const { return instance != nullptr; }

            // Runs n <= block samples from in to out.
            void run (size_t n)
            {
                auto* events = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
                events->atom = { static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body)), sequence };
                events->body = { 0, 0 };
                auto* notifications = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
                notifications->atom = { static_cast<uint32_t> (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), 0 };
                lilv_instance_run (instance, static_cast<uint32_t> (n));
            }

            size_t latency() const { return latencyPort != kNoPort ? static_cast<size_t> (controls[latencyPort]) : 0; }

            const size_t block;
            std::vector<std::vector<float>> in, out;

        private:
            static constexpr uint32_t kNoPort = UINT32_MAX;
            UridMap urids;
            LV2_URID_Map urid_map { &urids, UridMap::map };
            LV2_URID_Unmap urid_unmap { &urids, UridMap::unmap };
            LV2_Feature mapFeature { LV2_URID__map, &urid_map }, unmapFeature { LV2_URID__unmap, &urid_unmap };
            LilvInstance* instance = nullptr;
            LV2_URID sequence = 0;
            std::vector<float> controls;
            std::vector<uint64_t> atomIn = std::vector<uint64_t> (512), atomOut = std::vector<uint64_t> (512);
            uint32_t latencyPort = kNoPort;
        };
    }

    Channels limit (const Channels& input, double rate, const Settings& settings)
    {
        const size_t channels = input.size();
        const LilvPlugin* plugin = channels == 1 || channels == 2 ? world().find (channels == 1 ? kMonoUri : kStereoUri) : nullptr;
        if (plugin == nullptr)
            return {};
        const auto block = static_cast<size_t> (std::max (settings.blockSize, 1));
        const FlushDenormals flush;

        // The peer reports its latency once it runs: a block of silence tells it.
        size_t latency = 0;
        {
            Instance probe (plugin, rate, channels, block, settings);
            if (! probe.ready())
                return {};
            probe.run (block);
            latency = probe.latency();
        }

        Instance peer (plugin, rate, channels, block, settings);
        if (! peer.ready())
            return {};
        const size_t length = input[0].size();
        Channels output (channels, std::vector<float> (length + latency));
        for (size_t at = 0; at < length + latency; at += block)
        {
            const size_t n = std::min (block, length + latency - at);
            for (size_t c = 0; c < channels; ++c)
                for (size_t k = 0; k < n; ++k)
                    peer.in[c][k] = at + k < length ? input[c][at + k] : 0.0f;
            peer.run (n);
            for (size_t c = 0; c < channels; ++c)
                std::copy (peer.out[c].begin(), peer.out[c].begin() + static_cast<std::ptrdiff_t> (n), output[c].begin() + static_cast<std::ptrdiff_t> (at));
        }
        for (auto& c : output)
            c.erase (c.begin(), c.begin() + static_cast<std::ptrdiff_t> (latency));
        return output;
    }
}
