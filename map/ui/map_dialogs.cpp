/*
 * Builds the contents of three map dialogs and the values they answer. The map choices come from a
 * fixed pair plus registered sources, and a picked picture is checked, decoded and given corners
 * before it becomes a base map value. The dialogs hand their result to a callback received at
 * construction. The picture and new board dialogs stay open with a message when that callback
 * reports a problem, while the map dialog closes before it calls back.
 */
#include "map/ui/map_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "board/darv_ops.h"
#include "core/json_write.h"
#include "map/coordinate_format.h"
#include "map/ui/picture_check.h"
#include "map/view/picture_map.h"

namespace corvane::map::ui {

namespace {

// A static inside the function exists from the first call on, so a source can be added even during
// static initialisation. Entries stay for the life of the process, so whatever a source captures
// has to stay valid that long.
std::vector<std::function<std::vector<MapChoice>()>>& extraChoices() {
    static std::vector<std::function<std::vector<MapChoice>()>> sources;
    return sources;
}

// The format is fixed to plain text because registered sources supply some of these notes: markup
// characters in them show as typed.
QLabel* note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:#5a5c64;"));
    return l;
}

// Label and detail share the button's text on two lines, while the accessible name is the label
// alone, so assistive tools announce the short form.
QPushButton* choiceButton(const QString& label, const QString& detail, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setText(label + QLatin1Char('\n') + detail);
    b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:8px 10px;}"));
    b->setAccessibleName(label);
    return b;
}

}  // namespace

// The values hold only a kind. MapChoiceDialog compares written JSON, so a board whose base map
// carries further fields matches neither of these entries.
std::vector<MapChoice> standardMapChoices() {
    return {
        {QStringLiteral("Training Area"), QStringLiteral("Invented ground. Always offline."),
         json::Value::object({{"kind", "training-area"}})},
        {QStringLiteral("Real map"), QStringLiteral("Anywhere in the world. Download an area to use it offline."),
         json::Value::object({{"kind", "world"}})},
    };
}

void addMapChoices(std::function<std::vector<MapChoice>()> source) { extraChoices().push_back(std::move(source)); }

// Sources are asked again on every call, in the order they were added, so a list that changes
// while the program runs is current the next time a dialog opens. Duplicates are kept.
std::vector<MapChoice> mapChoices() {
    std::vector<MapChoice> out = standardMapChoices();
    for (const auto& source : extraChoices())
        for (auto& c : source()) out.push_back(std::move(c));
    return out;
}

// Stops at the first problem: the byte check, decoding, the corner texts, then
// checkPictureBasemap() on the finished value. A failure writes its text to error, if one was
// given, and returns nothing; success leaves error untouched.
std::optional<PictureChoice> makePicture(const PickedPicture& file, const QString& tlText, const QString& brText,
                                         QString* error) {
    const auto fail = [error](std::string_view m) {
        if (error) *error = QString::fromUtf8(m.data(), static_cast<qsizetype>(m.size()));
        return std::nullopt;
    };
    std::string problem;
    const auto checked = checkPictureBytes(file.bytes, &problem);
    if (!checked) return fail(problem);
    // The decoded image is dropped: this step only proves that the bytes can be decoded. Size and
    // stored data come from checked.
    if (!decodePicture(*checked, &problem)) return fail(problem);
    const int w = checked->size.width(), h = checked->size.height();
    std::vector<geo::Position> corners;
    bool calibrated = false;
    // One filled corner is enough to take this branch, and then both must parse. A half-filled
    // form therefore gives the message instead of quietly falling back to fictional ground. Texts
    // of spaces only count as blank.
    if (!tlText.trimmed().isEmpty() || !brText.trimmed().isEmpty()) {
        const CoordinateFormat& latlon = coordinateFormat("latlon");
        const auto tl = latlon.parse(tlText.trimmed().toStdString());
        const auto br = latlon.parse(brText.trimmed().toStdString());
        if (!tl || !br) return fail("Enter both corners as latitude, longitude in decimal degrees.");
        corners = cornersFrom(*tl, *br);
        calibrated = true;
    } else {
        corners = fictionalCorners(w, h);
    }
    // Only the last extension is removed: "survey.v2.png" gives "survey.v2". A name such as ".png"
    // leaves nothing, so the title becomes "Picture".
    const QString base = QFileInfo(file.name).completeBaseName();
    const QString title = base.isEmpty() ? QStringLiteral("Picture") : base;
    json::Value value = pictureBasemap(pictureDataUrl(*checked), corners, title.toStdString(), w, h, calibrated);
    if (auto bad = checkPictureBasemap(value)) return fail(*bad);
    return PictureChoice{std::move(value), title};
}

// --- picture dialog ------------------------------------------------------------------------------

PictureMapDialog::PictureMapDialog(PickPicture pick, std::function<std::optional<QString>(const PictureChoice&)> use,
                                   QWidget* parent)
    : MapDialogContents(parent), pick_(std::move(pick)), use_(std::move(use)) {
    setTitle(QStringLiteral("Picture map"));
    setObjectName(QStringLiteral("pictureMapDialog"));
    auto* layout = new QVBoxLayout(this);
    chooser_ = new QPushButton(QStringLiteral("North-up picture · up to 8 MB"), this);
    chooser_->setObjectName(QStringLiteral("choosePicture"));
    layout->addWidget(chooser_);
    layout->addWidget(note(QStringLiteral("Enter the corners in decimal degrees. Leave both blank for fictional "
                                          "ground about 10 km wide."),
                           this));
    layout->addWidget(note(QStringLiteral("Top left · latitude, longitude"), this));
    topLeft_ = new QLineEdit(this);
    topLeft_->setPlaceholderText(QStringLiteral("51.55, -0.20"));
    layout->addWidget(topLeft_);
    layout->addWidget(note(QStringLiteral("Bottom right · latitude, longitude"), this));
    bottomRight_ = new QLineEdit(this);
    bottomRight_->setPlaceholderText(QStringLiteral("51.45, -0.05"));
    layout->addWidget(bottomRight_);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color:#b3261e;"));
    message_->hide();
    layout->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    useButton_ = new QPushButton(QStringLiteral("Use picture"), this);
    useButton_->setDefault(true);
    // setPicked() enables it, so a click always finds a file; the check in usePicture() covers
    // direct calls.
    useButton_->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(useButton_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(useButton_, &QPushButton::clicked, this, &PictureMapDialog::usePicture);
    connect(chooser_, &QPushButton::clicked, this, [this] {
        if (!pick_) return;
        // The chooser may answer after this dialog is gone, hence the guarded pointer. An error
        // only shows its text and keeps an earlier pick; a cancelled choice brings neither error
        // nor file and changes nothing.
        QPointer<PictureMapDialog> self(this);
        pick_([self](std::optional<PickedPicture> file, QString error) {
            if (!self) return;
            if (!error.isEmpty()) {
                self->message_->setText(error);
                self->message_->show();
            } else if (file) {
                self->setPicked(*file);
            }
        });
    });
}

// Replaces an earlier pick and hides the message that went with it. The corner texts stay as they
// are.
void PictureMapDialog::setPicked(const PickedPicture& file) {
    picked_ = file;
    chooser_->setText(file.name.isEmpty() ? QStringLiteral("Picture") : file.name);
    message_->hide();
    useButton_->setEnabled(true);
}

// Runs straight through: makePicture() builds the value, use_ applies it, and only a run without a
// problem closes the dialog. A failed makePicture() skips use_, and a missing use_ counts as done.
// The button is restored before the outcome is looked at, so the user can correct the corners and
// try again.
void PictureMapDialog::usePicture() {
    if (!picked_) return;
    useButton_->setText(QStringLiteral("Opening…"));
    useButton_->setEnabled(false);
    QString error;
    const auto choice = makePicture(*picked_, topLeft_->text(), bottomRight_->text(), &error);
    std::optional<QString> problem;
    if (!choice) problem = error.isEmpty() ? QStringLiteral("Could not open the picture.") : error;
    else if (use_) problem = use_(*choice);
    useButton_->setText(QStringLiteral("Use picture"));
    useButton_->setEnabled(true);
    if (problem) {
        // A problem with an empty text is still a failure, so it gets the general wording.
        message_->setText(problem->isEmpty() ? QStringLiteral("Could not open the picture.") : *problem);
        message_->show();
        return;
    }
    finish();
}

// --- map dialog ----------------------------------------------------------------------------------

MapChoiceDialog::MapChoiceDialog(const json::Value& current, std::function<void(const json::Value&)> change,
                                 std::function<void()> picture, QWidget* parent)
    : MapDialogContents(parent), choices_(mapChoices()) {
    setTitle(QStringLiteral("Map"));
    setObjectName(QStringLiteral("mapDialog"));
    auto* layout = new QVBoxLayout(this);
    group_ = new QButtonGroup(this);
    // Kept as text, so that the initial selection and the click handler below both compare with
    // the map the board had when the dialog opened.
    const std::string currentText = json::write(current);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* r = new QRadioButton(choices_[i].label, this);
        // When the current map is not in the list, as with a picture map, no button may end up
        // checked.
        r->setChecked(json::write(choices_[i].basemap) == currentText);
        group_->addButton(r, static_cast<int>(i));
        layout->addWidget(r);
        layout->addWidget(note(choices_[i].note, this));
    }
    auto* pictureButton =
        choiceButton(QStringLiteral("Picture map"), QStringLiteral("Use a scan, aerial photo or illustration offline."), this);
    layout->addWidget(pictureButton);
    layout->addWidget(note(QStringLiteral("Marks keep their positions on the ground."), this));
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    change_ = new QPushButton(QStringLiteral("Change map"), this);
    change_->setDefault(true);
    change_->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(change_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    // Reacts to the user's clicks, not to setChecked() above. Going back to the current map
    // disables the button again, so "Change map" cannot submit the map already in use.
    connect(group_, &QButtonGroup::idClicked, this, [this, currentText](int id) {
        change_->setEnabled(id >= 0 && json::write(choices_[static_cast<std::size_t>(id)].basemap) != currentText);
    });
    connect(change_, &QPushButton::clicked, this, [this, change] {
        const int id = group_->checkedId();
        if (id < 0) return;
        // Copied out before finish(), so what the callback receives does not depend on the
        // dialog's own list.
        const json::Value value = choices_[static_cast<std::size_t>(id)].basemap;
        finish();
        if (change) change(value);
    });
    // Closes first, so the picture dialog takes this one's place instead of lying on top of it.
    connect(pictureButton, &QPushButton::clicked, this, [this, picture] {
        finish();
        if (picture) picture();
    });
}

// --- new board dialog ----------------------------------------------------------------------------

NewBoardDialog::NewBoardDialog(const QString& preset, std::function<std::optional<QString>(Map, const QString& preset)> create,
                               QWidget* parent)
    : MapDialogContents(parent) {
    setTitle(QStringLiteral("New board"));
    setObjectName(QStringLiteral("newBoardDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note(QStringLiteral("Darvs"), this));
    presets_ = new QComboBox(this);
    for (const board::DarvPreset& p : board::darvPresetTable()) presets_->addItem(QString::fromStdString(p.name));
    // The box is not editable, so a preset that is not in the table leaves the first entry
    // selected.
    presets_->setCurrentText(preset);
    layout->addWidget(presets_);
    const std::tuple<Map, QString, QString> choices[] = {
        {Map::Training, QStringLiteral("Training Area"),
         QStringLiteral("Invented ground for practice and teaching. Always offline.")},
        {Map::Real, QStringLiteral("Real map"), QStringLiteral("Anywhere in the world. Download an area to use it offline.")},
        {Map::Picture, QStringLiteral("Picture map"), QStringLiteral("Use a scan, aerial photo or illustration offline.")},
    };
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setStyleSheet(QStringLiteral("color:#b3261e;"));
    message_->hide();
    for (const auto& [map, label, detail] : choices) {
        auto* b = choiceButton(label, detail, this);
        layout->addWidget(b);
        // C++17 cannot capture a structured binding by its plain name, so map gets a capture of
        // its own. Copies are needed anyway: the array and the create parameter end with the
        // constructor. The preset is read at the click, so a later change in the box counts.
        connect(b, &QPushButton::clicked, this, [this, create, map = map] {
            const auto problem = create ? create(map, presets_->currentText()) : std::nullopt;
            if (problem) {
                message_->setText(problem->isEmpty() ? QStringLiteral("Could not create a board") : *problem);
                message_->show();
                return;
            }
            finish();
        });
    }
    layout->addWidget(message_);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
}

}  // namespace corvane::map::ui
