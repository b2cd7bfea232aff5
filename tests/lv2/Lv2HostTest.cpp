// The built LV2 bundle in a small host of our own, on lilv: what an LV2 host
// learns of the plug-in's parameters from the messages it sends, and what its
// data tells hosts that file and list it.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double kRate = 48000.0;
    // Frames in each run. The audio buffers are sized to it and it is declared to the plug-in as
    // the longest block, so the three must change together.
    constexpr uint32_t kBlock = 64;
    // In bytes, for each of the two atom buffers. A run's queued events, or its announcements,
    // must fit in this together with the sequence header.
    constexpr size_t kAtomCapacity = 16384;
    const std::string kUri = NIMBRA_LV2_URI;

    // The parameters' defaults, by their IRI's name.
    const std::map<std::string, float> kDefaults {
        { "gain", 0.0f }, { "ceiling", -0.1f }, { "release", 100.0f }, { "attack", 100.0f },
        { "lookahead", 5.0f }, { "air", 1.0f }, { "truePeak", 1.0f }, { "mode", 0.0f },
    };

    // Turns URIs into small integers and back, as LV2 hosts must offer. The two feature structs
    // carry this object's address, so it must stay where it was built while a plug-in holds them.
    class UridMap
    {
    public:
        LV2_URID map (const char* uri)
        {
            // A URI already known keeps its id, as emplace then inserts nothing. The first new one
            // gets 1, the second 2, which leaves 0 free as LV2's "no id" and puts the text for an
            // id at uris[id - 1].
            const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
            if (added)
                uris.push_back (it->first);
            return it->second;
        }

        const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

        // LV2 calls back through plain C function pointers, so the lambda captures nothing and
        // gets its object back from the handle.
        LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

    private:
        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
    };

    // An atom sequence buffer, aligned as atoms must be.
    struct AtomBuffer
    {
        // 16384 / 8 = 2048 elements. Using uint64_t rather than bytes gives the 8-byte alignment
        // that atoms need.
        std::vector<uint64_t> storage = std::vector<uint64_t> (kAtomCapacity / sizeof (uint64_t));
        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    };

    // Holds the lilv world, the plug-in's description and the features handed to instances. An
    // Instance keeps a reference to it and the features point into its members, so a Host must be
    // declared before its instances and not be copied.
    class Host
    {
    public:
        Host()
        {
            // The LV2 specifications from the system's folder (never a copy of the
            // plug-in installed in the user's), then this build's bundle.
            setenv ("LV2_PATH", "/usr/lib/lv2", 1);
            // LV2_PATH must be set by now, since lilv searches that path when it loads all
            // bundles.
            world = lilv_world_new();
            lilv_world_load_all (world);
            // The slash at the end marks the path as a directory, the form in which lilv expects a
            // bundle's URI.
            LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, (std::string (NIMBRA_LV2_BUNDLE) + "/").c_str());
            lilv_world_load_bundle (world, bundleNode);
            lilv_node_free (bundleNode);
            LilvNode* uri = lilv_new_uri (world, kUri.c_str());
            // Null if the bundle did not load or has another URI, so tests check it. The world
            // owns the result; only the query node is freed here.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
            // lilv reads a plug-in's data when first asked about it: the parameters' too.
            if (plugin != nullptr)
                lilv_plugin_get_num_ports (plugin);

            atomSequence = urids.map (LV2_ATOM__Sequence);
            atomChunk = urids.map (LV2_ATOM__Chunk);
            atomFloat = urids.map (LV2_ATOM__Float);
            atomInt = urids.map (LV2_ATOM__Int);
            atomUrid = urids.map (LV2_ATOM__URID);
            patchSet = urids.map (LV2_PATCH__Set);
            patchProperty = urids.map (LV2_PATCH__property);
            patchValue = urids.map (LV2_PATCH__value);
            atomObject = urids.map (LV2_ATOM__Object);

            // An option holds a pointer to its value, not the value, which is why the block
            // lengths are members and not locals.
            options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock };
            options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock };
            // The zeroed entry ends the array; the plug-in is given no count.
            options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        }

        ~Host()
        {
            // Frees the plug-in's description too, so instances must be gone before this.
            lilv_world_free (world);
        }

        const LilvPlugin* plugin = nullptr;
        LilvWorld* world = nullptr;
        UridMap urids;
        LV2_URID atomSequence = 0, atomChunk = 0, atomFloat = 0, atomInt = 0, atomUrid = 0, atomObject = 0;
        LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;

        const LV2_Feature* const* features()
        {
            // LV2 reads features up to a null pointer, so that entry must stay last.
            featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
            return featureList.data();
        }

    private:
        // Blocks of 1 to 64 frames are promised; run() uses 64.
        int32_t maxBlock = static_cast<int32_t> (kBlock), minBlock = 1;
        LV2_Options_Option options[3] {};
        LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
        LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::vector<const LV2_Feature*> featureList;
    };

    // One instance, its ports connected to buffers of this test.
    class Instance
    {
    public:
        // If instantiation fails, the constructor returns early with instance still null and no
        // port connected. Check valid() before calling run(), setParameter(), save() or restore().
        explicit Instance (Host& hostToUse) : host (hostToUse)
        {
            // The forge looks up the ids of the atom types through the same map the plug-in gets,
            // so both sides agree on the numbers.
            lv2_atom_forge_init (&forge, &host.urids.mapFeature);
            instance = lilv_plugin_instantiate (host.plugin, kRate, host.features());
            if (instance == nullptr)
                return;

            LilvNode* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
            LilvNode* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
            LilvNode* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
            const uint32_t ports = lilv_plugin_get_num_ports (host.plugin);
            // Sized once, before the loop: the plug-in keeps the addresses of these elements, and
            // a later resize could move them.
            controls.resize (ports, 0.0f);
            audioBuffers.resize (ports);
            for (uint32_t i = 0; i < ports; ++i)
            {
                const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, i);
                const bool isInput = lilv_port_is_a (host.plugin, port, input);
                if (lilv_port_is_a (host.plugin, port, audio))
                {
                    audioBuffers[i].assign (kBlock, 0.0f);
                    lilv_instance_connect_port (instance, i, audioBuffers[i].data());
                }
                else if (lilv_port_is_a (host.plugin, port, atom))
                {
                    // Atom ports share one buffer per direction.
                    lilv_instance_connect_port (instance, i, (isInput ? atomIn : atomOut).sequence());
                }
                else
                {
                    // Controls: the latency output, free-wheeling off, enabled on.
                    const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (host.plugin, port));
                    controls[i] = symbol == "enabled" ? 1.0f : 0.0f;
                    lilv_instance_connect_port (instance, i, &controls[i]);
                }
            }
            lilv_node_free (audio);
            lilv_node_free (atom);
            lilv_node_free (input);
            // Activation comes after the ports are connected. The input sequence is then laid out,
            // as both setParameter() and the first run() rely on it.
            lilv_instance_activate (instance);
            clearInput();
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        bool valid() const { return instance != nullptr; }

        // Queues a patch:Set of a parameter for the next run.
        void setParameter (const std::string& name, float value)
        {
            // The event goes inside the sequence that clearInput() left open, whose size the forge
            // raises with each write. Calls before one run() therefore add up, in order, each at
            // frame 0.
            auto& f = forge;
            lv2_atom_forge_frame_time (&f, 0);
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object (&f, &frame, 0, host.patchSet);
            lv2_atom_forge_key (&f, host.patchProperty);
            lv2_atom_forge_urid (&f, host.urids.map ((kUri + ":" + name).c_str()));
            lv2_atom_forge_key (&f, host.patchValue);
            lv2_atom_forge_float (&f, value);
            // Closes the object only; the sequence stays open for further events.
            lv2_atom_forge_pop (&f, &frame);
        }

        // Runs one block and returns the parameter values the plug-in announced in it.
        std::map<std::string, float> run()
        {
            // Before a run, an output atom port's header tells the plug-in how much room it has:
            // 16384 - 8 = 16376 bytes after the header. The plug-in overwrites that header with
            // its sequence's own, so it is set again for each run.
            auto* out = atomOut.sequence();
            out->atom.type = host.atomChunk;
            out->atom.size = static_cast<uint32_t> (kAtomCapacity - sizeof (LV2_Atom));
            lilv_instance_run (instance, kBlock);

            std::map<std::string, float> announced;
            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (event->body.type != host.atomObject || object->body.otype != host.patchSet)
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                // A key that is not found leaves its pointer null; the final 0 ends the list of
                // keys. The types are checked below before the bodies are cast.
                lv2_atom_object_get (object, host.patchProperty, &property, host.patchValue, &value, 0);
                if (property == nullptr || value == nullptr || property->type != host.atomUrid || value->type != host.atomFloat)
                    continue;
                const std::string iri = host.urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
                // Drops the plug-in's URI and the colon after it, leaving for example "gain". If a
                // parameter is announced twice in a block, the later value stays.
                announced[iri.substr (kUri.size() + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
            // Without this the next run would deliver the same events again.
            clearInput();
            return announced;
        }

        // What a host keeps of the plug-in for a session, and gives back.
        LilvState* save()
        {
            // With no callback for port values, the state holds what the plug-in itself stores and
            // not the control ports. The caller owns the result and frees it with lilv_state_free.
            return lilv_state_new_from_instance (host.plugin, instance, &host.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features());
        }

        void restore (const LilvState* state)
        {
            lilv_state_restore (state, instance, nullptr, nullptr, 0, host.features());
        }

    private:
        // An empty input sequence, the forge ready to append events to it.
        void clearInput()
        {
            // Setting the buffer rewinds the forge and forgets open frames, so the old sequence
            // needs no pop. The forge keeps a pointer to the new frame, hence the member
            // sequenceFrame.
            auto* in = atomIn.sequence();
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in), kAtomCapacity);
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        }

        Host& host;
        LV2_Atom_Forge forge {};
        LV2_Atom_Forge_Frame sequenceFrame {};
        LilvInstance* instance = nullptr;
        std::vector<float> controls;
        std::vector<std::vector<float>> audioBuffers;
        AtomBuffer atomIn, atomOut;
    };

    // Equal sizes plus each expected name being present mean the two sets of names match, with no
    // extras. It returns void because the ASSERT macros need that.
    void expectValues (const std::map<std::string, float>& announced, std::map<std::string, float> expected)
    {
        ASSERT_EQ (announced.size(), expected.size());
        for (const auto& [name, value] : expected)
        {
            ASSERT_EQ (announced.count (name), 1u) << name;
            EXPECT_NEAR (announced.at (name), value, 1e-4f) << name;
        }
    }
}

TEST (Lv2Host, TheHostLearnsEveryParameterWhenItStartsRunningThePlugin)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);
    Instance plugin (host);
    ASSERT_TRUE (plugin.valid());
    expectValues (plugin.run(), kDefaults);
    // Then only what changes.
    EXPECT_TRUE (plugin.run().empty());
}

TEST (Lv2Host, TheHostLearnsTheRestoredValuesAfterAStateRestore)
{
    Host host;
    Instance first (host);
    ASSERT_TRUE (first.valid());
    first.run();
    first.setParameter ("gain", 8.0f);
    first.setParameter ("ceiling", -1.0f);
    first.setParameter ("mode", 3.0f);
    // The queued values reach the plug-in only in a run, so one must come before the save.
    first.run();
    LilvState* state = first.save();
    ASSERT_NE (state, nullptr);

    Instance second (host);
    ASSERT_TRUE (second.valid());
    // Takes the announcements made at the start, so that those checked below come from the
    // restore. The five parameters still at their defaults are expected again as well.
    second.run();
    second.restore (state);
    auto expected = kDefaults;
    expected["gain"] = 8.0f;
    expected["ceiling"] = -1.0f;
    expected["mode"] = 3.0f;
    expectValues (second.run(), expected);
    lilv_state_free (state);
}

// Mode's choices are listed with the values the host sets: 3 is "Punch".
TEST (Lv2Host, ModeScalePointsNameTheChoiceIndices)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);
    LilvNode* mode = lilv_new_uri (host.world, (kUri + ":mode").c_str());
    LilvNode* scalePoint = lilv_new_uri (host.world, LV2_CORE__scalePoint);
    LilvNode* label = lilv_new_uri (host.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* value = lilv_new_uri (host.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");

    std::map<float, std::string> choices;
    // The null object is a wildcard: this finds whatever mode links to as a scale point.
    LilvNodes* points = lilv_world_find_nodes (host.world, mode, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, points)
    {
        const LilvNode* point = lilv_nodes_get (points, i);
        LilvNode* name = lilv_world_get (host.world, point, label, nullptr);
        LilvNode* number = lilv_world_get (host.world, point, value, nullptr);
        // A point lacking its label or value is left out, and the comparison below then fails.
        if (name != nullptr && number != nullptr)
            choices[lilv_node_as_float (number)] = lilv_node_as_string (name);
        lilv_node_free (name);
        lilv_node_free (number);
    }
    lilv_nodes_free (points);
    for (auto* node : { mode, scalePoint, label, value })
        lilv_node_free (node);

    // Compares whole maps, so an extra, missing or renamed choice fails too.
    EXPECT_EQ (choices, (std::map<float, std::string> { { 0.0f, "Modern" }, { 1.0f, "Classic" }, { 2.0f, "Warm" },
                                                        { 3.0f, "Punch" }, { 4.0f, "Loud" } }));
}

TEST (Lv2Host, HostsFileThePluginAsALimiterAndListNoUnnamedPreset)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_uri (lilv_plugin_get_class (host.plugin))),
                  LV2_CORE__LimiterPlugin);

    LilvNode* presetClass = lilv_new_uri (host.world, "http://lv2plug.in/ns/ext/presets#Preset");
    // Finds presets that declare they apply to this plug-in. The test expects none at all, named
    // or not.
    LilvNodes* presets = lilv_plugin_get_related (host.plugin, presetClass);
    EXPECT_EQ (lilv_nodes_size (presets), 0u);
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}
