#include "PanelSupport.h"

namespace
{
constexpr int barWidth = 450; // as on the panel
constexpr int barHeight = 24;
const juce::Colour silver (0xFFC0C0C0);

// The bar as the panel sets it up, drawn by the look into an image.
juce::Image drawBar (double value, const juce::String& text)
{
    double watched = 0.0;
    juce::ProgressBar bar (watched);
    bar.setSize (barWidth, barHeight);
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::silver);
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::blue);

    ProgressBarLookAndFeel look;
    juce::Image image (juce::Image::RGB, barWidth, barHeight, true);
    juce::Graphics g (image);
    look.drawProgressBar (g, bar, barWidth, barHeight, value, text);
    return image;
}

// The lozenge's body is strongly blue; its anti-aliased outline, which
// bleeds half a pixel into the frame, is not.
bool isLozengeBody (juce::Colour pixel)
{
    return pixel.getBlue() > pixel.getRed() + 0x80 && pixel.getBlue() > pixel.getGreen() + 0x80;
}

// The columns [first, last] of the lozenge's body in the middle row, or {-1, -1}.
std::pair<int, int> lozengeColumns (const juce::Image& image)
{
    std::pair<int, int> columns { -1, -1 };
    for (int x = 0; x < image.getWidth(); ++x)
        if (isLozengeBody (image.getPixelAt (x, barHeight / 2)))
            columns = { columns.first < 0 ? x : columns.first, x };
    return columns;
}

struct BarValue
{
    const char* name; // a test name: letters only
    double value;
    int lozengeWidth; // whole body columns starting at column 1; 0: none
};

void PrintTo (const BarValue& bar, std::ostream* stream)
{
    *stream << bar.name << " (" << bar.value << ")";
}

class ProgressBarLook : public ::testing::TestWithParam<BarValue>
{
};
} // namespace

// One still lozenge from (1, 1), value × 448 pixels wide, clamped to the
// inside of the bar; the rest stays silver. No stripes at any value, 1 and
// above included (JUCE's own look animates stripes outside 0..1).
TEST_P (ProgressBarLook, DrawsOneStillLozengeClampedToTheBar)
{
    const auto& bar = GetParam();
    const auto image = drawBar (bar.value, {});

    if (bar.lozengeWidth == 0)
    {
        for (int y = 0; y < barHeight; ++y)
            for (int x = 0; x < barWidth; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), silver) << "at " << x << ", " << y;
        return;
    }

    EXPECT_EQ (lozengeColumns (image), std::pair (1, bar.lozengeWidth));
    const auto body = image.getPixelAt (bar.lozengeWidth / 2, barHeight / 2);
    EXPECT_GE (body.getBlue(), 0xE0) << body.toDisplayString (false);
    EXPECT_LE (body.getRed(), 0x30) << body.toDisplayString (false);

    // Every row of the lozenge is one colour from end to end (stripes would not be).
    for (int y = 1; y < barHeight - 1; ++y)
        for (int x = 3; x < bar.lozengeWidth - 2; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), image.getPixelAt (2, y)) << "at " << x << ", " << y;

    // Beyond the lozenge and its outline: background.
    for (int y = 0; y < barHeight; ++y)
        for (int x = bar.lozengeWidth + 2; x < barWidth; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), silver) << "at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P (Values, ProgressBarLook,
                          ::testing::Values (BarValue { "BelowZero", -0.5, 0 },
                                             BarValue { "Zero", 0.0, 0 },
                                             BarValue { "TooThinToDraw", 0.001, 0 }, // 0.45 px
                                             BarValue { "Half", 0.5, 224 },
                                             BarValue { "Full", 1.0, 448 },
                                             BarValue { "AboveOne", 1.5, 448 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The percentage the bar passes is drawn centred over the bar, 0.6 of its
// height; an empty text draws nothing.
TEST (ProgressBarLookText, IsCentredOverTheBarAtSixTenthsOfItsHeight)
{
    for (auto [value, text] : { std::pair (0.0, "0%"), std::pair (0.5, "50%"), std::pair (1.0, "100%") })
    {
        const auto withText = drawBar (value, text);
        const auto withoutText = drawBar (value, {});

        juce::Rectangle<int> textArea;
        for (int y = 0; y < barHeight; ++y)
            for (int x = 0; x < barWidth; ++x)
                if (withText.getPixelAt (x, y) != withoutText.getPixelAt (x, y))
                    textArea = textArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                  : textArea.getUnion ({ x, y, 1, 1 });

        SCOPED_TRACE (text);
        ASSERT_FALSE (textArea.isEmpty());
        EXPECT_NEAR (textArea.getCentreX(), barWidth / 2, 3);
        EXPECT_NEAR (textArea.getCentreY(), barHeight / 2, 3);
        EXPECT_GE (textArea.getHeight(), 8);  // digits of a 14.4 px font
        EXPECT_LE (textArea.getHeight(), 15);
    }
}
