// Every row's plan must be one a unit can carry out: each step names a region
// and an image the row has, leaves Boot alone, writes an image only into its
// region freshly erased, and writes every image once.
#include "DeviceModels.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Names a write step by the region its image goes into, not by the image, so { write, 0 } as the
// first step reads "step 0 (A)" on the row used below. The step's index must already be known to
// be in range.
std::string stepName (const DeviceModel& model, size_t step)
{
    return "step " + std::to_string (step) + " (" + model.regionOf (model.plan[step]).name + ")";
}

// What is wrong with `model`'s plan, one problem a line; empty when nothing.
std::string planProblems (const DeviceModel& model)
{
    // Images are checked before any step, because a write finds its region through its image. One
    // that points outside the map ends the check at once, before such a lookup is made.
    std::string problems;
    for (const auto& image : model.images)
        if (image.region >= model.romMap.size())
            return std::string ("image ") + image.resourceName + " names no region of the map\n";

    // No region counts as erased at the start, so a plan has to erase before its first write to
    // each region.
    std::vector<bool> erased (model.romMap.size(), false);
    std::vector<int> writes (model.images.size(), 0);
    for (size_t i = 0; i < model.plan.size(); ++i)
    {
        const auto& step = model.plan[i];
        const bool erase = step.action == UpdateStep::erase;
        // The index counts regions for an erase and images for a write, so the bound depends on
        // the action. With three regions and two images, { erase, 3 } and { write, 2 } are each
        // one past the end. Such a step is skipped before regionOf can use its index.
        if (step.index >= (erase ? model.romMap.size() : model.images.size()))
        {
            problems += "step " + std::to_string (i) + " names no " + (erase ? "region" : "image") + " of the row\n";
            continue;
        }
        const auto& region = model.regionOf (step);
        // The subtraction gives an index only because regionOf returns a reference to the element
        // inside romMap, not to a copy.
        const auto regionIndex = (size_t) (&region - model.romMap.data());
        if (! region.updatable)
            problems += stepName (model, i) + " touches a region the updater must leave alone\n";
        if (erase)
        {
            erased[regionIndex] = true;
            continue;
        }
        if (! erased[regionIndex])
            problems += stepName (model, i) + " writes into a region not erased since it was last written\n";
        // A write uses up the erase, so a second write needs a new one. A write that was reported
        // still counts, which is why writing B twice gives two lines: step 4, and "written 2
        // times".
        erased[regionIndex] = false;
        ++writes[step.index];
    }
    for (size_t image = 0; image < writes.size(); ++image)
        if (writes[image] != 1)
            problems += std::string ("image ") + model.images[image].resourceName + " is written "
                        + std::to_string (writes[image]) + " times\n";
    return problems;
}

TEST (DeviceModels, EveryRowsPlanCanBeCarriedOut)
{
    for (const auto& model : DeviceModels::getTable())
        EXPECT_EQ (planProblems (model), "") << model.name;
}

// The check above catches each kind of broken plan, on a row of two images.
TEST (DeviceModels, BrokenPlansAreCaught)
{
    using Step = UpdateStep;
    // Region 0 is Boot, and images 0 and 1 belong to regions 1 and 2. In the plans below, the
    // erase that goes with { write, 0 } is therefore { erase, 1 }.
    const auto withPlan = [] (std::vector<UpdateStep> plan) {
        return DeviceModel { "Broken", {}, { { "Boot", 0, 0x100, false }, { "A", 0x100, 0x100, true },
                                             { "B", 0x200, 0x100, true } },
                             { { 1, "A", "" }, { 2, "B", "" } }, std::move (plan) };
    };
    // The whole text is compared, so problems must be listed in plan order, with the image counts
    // last.
    const struct
    {
        const char* name;
        std::vector<UpdateStep> plan;
        std::string problems;
    } cases[] {
        { "sound, ending with an erase",
          { { Step::erase, 1 }, { Step::write, 0 }, { Step::erase, 2 }, { Step::write, 1 }, { Step::erase, 1 } },
          "" },
        { "a write before its erase",
          { { Step::write, 0 }, { Step::erase, 1 }, { Step::erase, 2 }, { Step::write, 1 } },
          "step 0 (A) writes into a region not erased since it was last written\n" },
        { "an image written twice",
          { { Step::erase, 1 }, { Step::write, 0 }, { Step::erase, 2 }, { Step::write, 1 }, { Step::write, 1 } },
          "step 4 (B) writes into a region not erased since it was last written\nimage B is written 2 times\n" },
        { "an image never written", { { Step::erase, 1 }, { Step::write, 0 } }, "image B is written 0 times\n" },
        { "Boot erased",
          { { Step::erase, 0 }, { Step::erase, 1 }, { Step::write, 0 }, { Step::erase, 2 }, { Step::write, 1 } },
          "step 0 (Boot) touches a region the updater must leave alone\n" },
        { "a region beyond the map",
          { { Step::erase, 3 }, { Step::erase, 1 }, { Step::write, 0 }, { Step::erase, 2 }, { Step::write, 1 } },
          "step 0 names no region of the row\n" },
        { "an image beyond the row",
          { { Step::erase, 1 }, { Step::write, 0 }, { Step::erase, 2 }, { Step::write, 1 }, { Step::write, 2 } },
          "step 4 names no image of the row\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (planProblems (withPlan (c.plan)), c.problems) << c.name;
}
} // namespace
