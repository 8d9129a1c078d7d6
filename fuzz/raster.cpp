// Fuzz target: arbitrary raster bytes through the whole page path of every
// model (page reading, header checks, rendering, the ribbons, the printer's
// card sequence), with the command stream going to a sink.
//
// Input: byte 0 picks the model (in the order of the model table); then one byte per option of the model's PPD
// (in the PPD's order) picks that option's choice; the rest is the raster
// stream. Bidi stays at its default (off): the back channel is not fuzzed here.

#include <cups/ppd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TestModels.h"

namespace {

struct ModelOptions {
    std::string ppdPath;
    struct Option {
        std::string keyword;
        std::vector<std::string> choices;
    };
    std::vector<Option> options;
};

ModelOptions ReadModel(const std::string& name)
{
    ModelOptions model;
    model.ppdPath = fuzz::PpdDir() + "/" + name + ".ppd";
    ppd_file_t* ppd = ppdOpenFile(model.ppdPath.c_str());
    if (ppd == nullptr) {
        fprintf(stderr, "cannot open %s\n", model.ppdPath.c_str());
        abort();
    }
    for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr; option = ppdNextOption(ppd)) {
        if (std::string(option->keyword) == "Bidi" || option->num_choices < 1) {
            continue;
        }
        ModelOptions::Option entry{option->keyword, {}};
        for (int i = 0; i < option->num_choices; ++i) {
            entry.choices.push_back(option->choices[i].choice);
        }
        model.options.push_back(entry);
    }
    ppdClose(ppd);
    return model;
}

std::vector<ModelOptions>& Models()
{
    static std::vector<ModelOptions> models;
    return models;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SendOutputToSink();
    for (const testsupport::TestModel& model : testsupport::TestModels()) {
        Models().push_back(ReadModel(model.name));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const ModelOptions& model = Models()[data[0] % Models().size()];
    size_t used = 1;
    std::string options;
    for (const ModelOptions::Option& option : model.options) {
        if (used >= size) {
            break;
        }
        options += option.keyword + "=" + option.choices[data[used++] % option.choices.size()] + " ";
    }
    const std::string raster = fuzz::WriteScratchFile("page.ras", data + used, size - used);
    fuzz::RunFilterJob(model.ppdPath, options, raster);
    return 0;
}
