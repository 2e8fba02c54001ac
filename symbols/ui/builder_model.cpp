/*
 * Holds the state of the symbol builder and finds where a part of the code shows in the drawing.
 * The model keeps two strings: the code, which changes only to a converted or directly set value,
 * and the text of the field, which may be half typed or wrong. For the highlight, blankedCode
 * makes a variant of the code, both are drawn with stageImage, and differenceBox bounds the pixels
 * that changed. PartHighlighter ties these together with numbered requests, so that a late answer
 * cannot replace a newer one.
 */
#include "symbols/ui/builder_model.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdlib>

#include "symbols/symbol_pictures.h"
#include "symbols/ui/unit_models.h"

namespace corvane::symbols::ui {

std::string_view partColour(Field part) {
    switch (part) {
        case Field::Version: return "#6b6c74";
        case Field::Context: return "#8a5cd0";
        case Field::Identity: return "#2f62d9";
        case Field::SymbolSet: return "#0c8a8a";
        case Field::Status: return "#b76e00";
        case Field::Hq: return "#b8437a";
        case Field::Amplifier: return "#23894a";
        case Field::Entity: return "#c8372d";
        case Field::Modifier1: return "#5a55c8";
        case Field::Modifier2: return "#96592a";
        case Field::Extra: return "#6b6c74";
    }
    // Reached only by a value that matches no case. Leaving out a default label lets compilers
    // that check enum switches point out a part without a colour.
    return "#6b6c74";
}

std::string digitsWord(int start, int length) {
    // start counts from 0 and the words from 1: start 10 with length 6 gives "digits 11 to 16". A
    // length of 0 or less reads as a single digit.
    if (length <= 1) return "digit " + std::to_string(start + 1);
    return "digits " + std::to_string(start + 1) + " to " + std::to_string(start + length);
}

SymbolBuilderModel::SymbolBuilderModel(std::string_view opening, std::optional<std::string> unitCode, Standard standard,
                                       std::shared_ptr<const Catalogue> catalogue)
    : opening_(opening), unitCode_(std::move(unitCode)), standard_(standard), catalogue_(std::move(catalogue)) {
    // An opening code that converts stays in the field as it was written, while code_ holds its
    // number form. One that does not convert is replaced by the default code in both.
    const auto converted = toNumberSidc(opening_, catalogue_.get());
    code_ = converted.value_or(std::string(kDefaultSidc));
    text_ = converted ? opening_ : code_;
}

void SymbolBuilderModel::setCatalogue(std::shared_ptr<const Catalogue> catalogue) {
    catalogue_ = std::move(catalogue);
    // Only a letter opening is converted again with the new catalogue; after a number opening the
    // current code and text stay untouched. If the conversion fails, they stay as well.
    if (!isLetterSidc(normaliseLetterSidc(opening_))) return;
    if (auto converted = toNumberSidc(opening_, catalogue_.get())) {
        code_ = *converted;
        text_ = opening_;
        error_.clear();
    }
}

bool SymbolBuilderModel::setText(std::string text) {
    text_ = limitText(std::move(text));
    // An emptied field is not an error: the message goes, and code_ keeps the last good code so
    // that the symbol stays drawn.
    if (trimmed(text_).empty()) {
        error_.clear();
        return false;
    }
    if (auto converted = toNumberSidc(text_, catalogue_.get())) {
        error_.clear();
        const bool changed = *converted != code_;
        code_ = *converted;
        return changed;
    }
    // The text did not convert, so code_ stays as it was and only the message changes. The first
    // issue found is shown, with a general sentence when there is none.
    const Explanation e = explainSidc(text_, catalogue_.get(), standard_);
    error_ = e.issues.empty() ? "This is not a symbol code. Use 20 digits, or 15 letters for the older form."
                              : e.issues.front().message;
    return false;
}

std::string SymbolBuilderModel::limitText(std::string text) { return limitChars(text, 40); }

std::string SymbolBuilderModel::setPart(Field part, std::string_view value) { return setCode(setSidcField(code_, part, value)); }

std::string SymbolBuilderModel::setMarks(const PartialMarks& marks) { return setCode(withMarks(code_, marks)); }

// The common path of setPart and setMarks as well. It overwrites the field, so a letter code typed
// there gives way to the number form, and any old error goes with it.
std::string SymbolBuilderModel::setCode(std::string code) {
    std::string before = code_;
    code_ = std::move(code);
    text_ = code_;
    error_.clear();
    return before;
}

Explanation SymbolBuilderModel::explanation() const { return explainSidc(code_, catalogue_.get(), standard_); }

std::string SymbolBuilderModel::letterNote() const {
    const std::string t = normaliseLetterSidc(trimmed(text_));
    if (!isLetterSidc(t)) return {};
    const auto converted = toNumberSidc(t, catalogue_.get());
    // The field can hold text that no longer matches the code, for instance after a failed edit,
    // so the text is converted again and compared before the note claims a link.
    if (!converted || *converted != code_) return {};
    return "Read from the letter code. As numbers it is " + code_ + ".";
}

std::optional<std::pair<std::string, std::string>> SymbolBuilderModel::olderLetterForm() const {
    if (isLetterSidc(normaliseLetterSidc(trimmed(text_)))) return std::nullopt;
    const auto letter = numberToLetterSidc(code_, catalogue_.get());
    if (!letter) return std::nullopt;
    return std::make_pair(std::string(letter->exact ? "Older letter form" : "Nearest older letter form (loses detail)"),
                          letter->sidc);
}

// ---- the part highlight ------------------------------------------------------------------------

std::optional<std::string> blankedCode(std::string_view code, Field part) {
    auto f = splitSidc(code);
    if (!f) return std::nullopt;
    std::string out;
    switch (part) {
        case Field::Version:
        case Field::Extra: return std::nullopt;
        case Field::Context: out = setSidcField(code, part, "0"); break;
        case Field::Hq: out = setSidcField(code, part, "0"); break;
        case Field::Amplifier:
        case Field::Modifier1:
        case Field::Modifier2: out = setSidcField(code, part, "00"); break;
        case Field::Entity: out = setSidcField(code, part, "000000"); break;
        // Status and identity are toggled, since a blank value could equal the present one and
        // show no difference: status "0" becomes "1" and anything else "0"; identity "3" becomes
        // "6" and anything else "3".
        case Field::Status: out = setSidcField(code, part, f->status == "0" ? "1" : "0"); break;
        case Field::Identity: out = setSidcField(code, part, f->identity == "3" ? "6" : "3"); break;
        case Field::SymbolSet: {
            // The entity is cleared first, because its digits have a meaning only within their own
            // symbol set and would be read as something else in the new one.
            const std::string cleared = setSidcField(code, Field::Entity, "000000");
            out = setSidcField(cleared, part, f->symbolSet == "01" ? "10" : "01");
            break;
        }
    }
    // A part that already holds its blank value leaves the code the same, and comparing it with
    // itself would find nothing.
    if (out.empty() || out == code) return std::nullopt;
    return out;
}

std::optional<QRect> differenceBox(const QImage& first, const QImage& second) {
    if (first.isNull() || second.isNull()) return std::nullopt;
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    // The bounds start inside out, so the first differing pixel sets all four; right still at -1
    // after the loops means no pixel differed.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (pa[x] == pb[x]) continue;
            // The limit is strict, which leaves out faint changes from smoothing: channel values
            // 200 and 160 count as equal, 200 and 159 as different.
            const bool differs = std::abs(qRed(pa[x]) - qRed(pb[x])) > 40 || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > 40 ||
                                 std::abs(qBlue(pa[x]) - qBlue(pb[x])) > 40 || std::abs(qAlpha(pa[x]) - qAlpha(pb[x])) > 40;
            if (!differs) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    // Both corners are inclusive: changes from x 100 to 110 give a box from 95 to 115. Changes
    // starting at x 2 would begin at -3, which the clipping brings back to 0.
    QRect box(QPoint(left - 5, top - 5), QPoint(right + 5, bottom + 5));
    return box.intersected(QRect(0, 0, kStageWidth, kStageHeight));
}

QImage stageImage(SymbolPictures& pictures, const std::string& code, Standard standard) {
    QImage stage(kStageWidth, kStageHeight, QImage::Format_ARGB32_Premultiplied);
    stage.fill(Qt::transparent);
    const SymbolPicture p = pictures.builderPicture(code, kStageSymbolSize, standard);
    // Drawn as vectors straight onto the stage: two codes whose frames coincide then give the
    // same pixels along the frame, whatever fraction of a pixel their pictures start at.
    QSvgRenderer svg(QByteArray::fromStdString(p.svg));
    if (!svg.isValid()) return stage;
    QPainter painter(&stage);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picture is shifted so that its own frame centre lands on the stage centre: with cx 40
    // its left edge goes to x 110. Symbols of different extent therefore stay aligned for the
    // comparison.
    svg.render(&painter, QRectF(kStageCentreX - p.cx, kStageCentreY - p.cy, p.width, p.height));
    return stage;
}

int PartHighlighter::request(std::string current, std::string other, Field part, bool flash) {
    const int number = ++latest_;
    pending_.push_back({number, std::move(current), std::move(other), part, flash});
    return number;
}

bool PartHighlighter::answer(int number) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.number == number; });
    if (it == pending_.end()) return false;
    // Copied before the erase, which invalidates the iterator. The entry goes even when the
    // request is out of date, so each number can be answered once.
    const Pending p = *it;
    pending_.erase(it);
    if (number != latest_) return false;
    std::optional<QRect> box;
    try {
        box = differenceBox(draw_(p.current), draw_(p.other));
    } catch (...) {
        // A drawing that throws counts as no difference: the old highlight is removed and the
        // request still counts as answered.
        box.reset();
    }
    if (!box) {
        highlight_.reset();
        return true;
    }
    // A flashing highlight gets a fresh number from 1 upwards, so two flashes in a row differ even
    // with the same box; 0 marks one that does not flash.
    highlight_ = Highlight{*box, p.part, p.flash ? ++flashes_ : 0};
    return true;
}

void PartHighlighter::clear(bool keepFlash) {
    ++latest_;  // an answer still on its way is dropped
    pending_.clear();
    // Only a highlight with a flash number above 0 survives; a plain one is removed even when
    // keepFlash is set.
    if (keepFlash && highlight_ && highlight_->flash) return;
    highlight_.reset();
}

}  // namespace corvane::symbols::ui
