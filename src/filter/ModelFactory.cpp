/*
 * Turns a job into a concrete printer or renderer through two lookups: the job's printer finds its
 * row of model traits, and that row's family finds the entry in kFamilies with both creation
 * functions. CreatePrinter and CreateRender share the Create template and differ only in the
 * member pointer that picks the function. The caller owns the object returned; null means that no
 * entry was found, which is logged as an error.
 */
#include "ModelFactory.h"

#include "Job/ModelTraits.h"
#include "Log/Logger.h"
#include "Printer/PrinterBrimo.h"
#include "Printer/PrinterQuessa.h"
#include "Printer/PrinterVelto.h"
#include "Printer/PrinterVeltoRW.h"
#include "Render/RenderBrimo.h"
#include "Render/RenderQuessa.h"
#include "Render/RenderVelto.h"
#include "Render/RenderVeltoRW.h"

namespace {

// Gives each concrete class a plain function of one signature, which the table can point to; a
// constructor has no address to store.
template <typename Made, typename Base>
std::unique_ptr<Base> Make(const JobInfo& job)
{
    return std::make_unique<Made>(job);
}

struct FamilyClasses {
    model_family_e family;
    const char* name;  // as the creation messages name the family
    std::unique_ptr<CardPrinter> (*createPrinter)(const JobInfo&);
    std::unique_ptr<Render> (*createRender)(const JobInfo&);
};

// A family used in the model table needs an entry here too, otherwise ClassesOf finds the row but
// still returns null.
const FamilyClasses kFamilies[] = {
    {FAMILY_VELTO, "Velto", Make<PrinterVelto, CardPrinter>, Make<RenderVelto, Render>},
    {FAMILY_VELTORW, "VeltoRW", Make<PrinterVeltoRW, CardPrinter>, Make<RenderVeltoRW, Render>},
    {FAMILY_QUESSA, "Quessa", Make<PrinterQuessa, CardPrinter>, Make<RenderQuessa, Render>},
    {FAMILY_BRIMO, "RWBrimo", Make<PrinterBrimo, CardPrinter>, Make<RenderBrimo, Render>},
};

const FamilyClasses* ClassesOf(const JobInfo& job)
{
    const ModelTraits* row = FindModelTraits(job.Printer());
    if (row == nullptr) {
        return nullptr;
    }
    for (const FamilyClasses& classes : kFamilies) {
        if (classes.family == row->family) {
            return &classes;
        }
    }
    return nullptr;
}

// The creation messages name the product kind ("printer", "render") and the family.
template <typename Product>
std::unique_ptr<Product> Create(const JobInfo& job, const char* kind,
                                std::unique_ptr<Product> (*const FamilyClasses::*create)(const JobInfo&))
{
    const FamilyClasses* classes = ClassesOf(job);
    if (classes == nullptr) {
        LOGE("Create %s failed", kind);
        return nullptr;
    }
    LOGD("Create %s :%s", kind, classes->name);
    // The member pointer first reads the function pointer out of the entry, which is then called
    // with the job.
    return (classes->*create)(job);
}

}  // namespace

std::unique_ptr<CardPrinter> ModelFactory::CreatePrinter(const JobInfo& job)
{
    return Create(job, "printer", &FamilyClasses::createPrinter);
}

std::unique_ptr<Render> ModelFactory::CreateRender(const JobInfo& job)
{
    return Create(job, "render", &FamilyClasses::createRender);
}
