#pragma once
// The symbol builder without its widgets: the current code and the code field, the chips and
// rows of the parts, and the part highlight found by comparing two drawings of the stage.

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "symbols/catalogue.h"
#include "symbols/explain.h"
#include "symbols/sidc.h"

namespace corvane::symbols {
class SymbolPictures;
}

namespace corvane::symbols::ui {

// The colour of a part's chip, row marker and highlight box.
std::string_view partColour(Field part);

// "digit 4" or "digits 5 to 6" (counted from 1).
std::string digitsWord(int start, int length);

class SymbolBuilderModel {
public:
    SymbolBuilderModel(std::string_view opening, std::optional<std::string> unitCode, Standard standard,
                       std::shared_ptr<const Catalogue> catalogue);

    const std::string& code() const { return code_; }
    const std::string& text() const { return text_; }
    const std::string& error() const { return error_; }
    Standard standard() const { return standard_; }
    void setStandard(Standard standard) { standard_ = standard; }
    // The catalogue arrived: an opening letter code is read again.
    void setCatalogue(std::shared_ptr<const Catalogue> catalogue);

    // Typing in the code field. True when the current code changed.
    bool setText(std::string text);
    // A control or chip changed a part; answers the code before the change (for the flash).
    std::string setPart(Field part, std::string_view value);
    std::string setMarks(const PartialMarks& marks);
    // Replaces the code (a pick from the picker).
    std::string setCode(std::string code);

    Explanation explanation() const;
    // "Read from the letter code. As numbers it is {code}." when the field holds a letter code
    // that converts to the current code; else empty.
    std::string letterNote() const;
    // "Older letter form" / "Nearest older letter form (loses detail)" and the letters; nothing
    // when the code has no letter form or the field already holds one.
    std::optional<std::pair<std::string, std::string>> olderLetterForm() const;

    // Opened for a unit: "Apply to the unit" only once the code differs from the unit's.
    bool forUnit() const { return unitCode_.has_value(); }
    bool canApply() const { return unitCode_ && *unitCode_ != code_; }

private:
    static std::string limitText(std::string text);
    std::string opening_;
    std::optional<std::string> unitCode_;
    Standard standard_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::string code_, text_, error_;
};

// ---- the part highlight ------------------------------------------------------------------------

inline constexpr int kStageWidth = 300, kStageHeight = 236;
inline constexpr double kStageSymbolSize = 46;
inline constexpr double kStageCentreX = 150, kStageCentreY = 120;

// The code a hovered part is compared with: the part blanked (or toggled, for status, identity
// and the set); nothing for version and extra, or when blanking changes nothing.
std::optional<std::string> blankedCode(std::string_view code, Field part);

// The box round every pixel where red, green, blue or alpha differ by more than 40, grown by 5
// on every side and clipped to the stage; nothing when the pictures agree.
std::optional<QRect> differenceBox(const QImage& a, const QImage& b);

// The symbol drawn as on the stage: size 46 with its frame centre at (150, 120), 300 x 236.
QImage stageImage(SymbolPictures& pictures, const std::string& code, Standard standard);

struct Highlight {
    QRect box;
    Field part = Field::Version;
    int flash = 0;  // moves on each change, so the box flashes again
};

// Requests carry numbers; only the latest one's answer shows.
class PartHighlighter {
public:
    using Draw = std::function<QImage(const std::string& code)>;
    explicit PartHighlighter(Draw draw) : draw_(std::move(draw)) {}

    // Starts a request; the answer comes from `answer(number)` (now or on a later turn).
    int request(std::string current, std::string other, Field part, bool flash);
    // Works out request `number`; an older request than the latest is dropped (false).
    bool answer(int number);
    void clear(bool keepFlash = false);
    const std::optional<Highlight>& highlight() const { return highlight_; }
    int latest() const { return latest_; }

private:
    struct Pending {
        int number;
        std::string current, other;
        Field part;
        bool flash;
    };
    Draw draw_;
    std::vector<Pending> pending_;
    std::optional<Highlight> highlight_;
    int latest_ = 0;
    int flashes_ = 0;
};

}  // namespace corvane::symbols::ui
