/*
 * Draws the ground heights along a line as an interactive chart and builds the dialog around it.
 * profileDialog returns at once with a reading message while a pool thread samples the elevation
 * service; a queued call then fills the chart and the texts, or shows the missing message. In the
 * chart, pointer, keys and new data go through mark(), which clamps the index, tells assistive
 * technology and emits markedChanged, from which the dialog's readout line is refreshed. The chart
 * must get its samples before it has anything to paint or mark.
 */
#include "map/ui/profile_dialog.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

#include "core/geo.h"
#include "widgets/theme.h"

namespace corvane::map::ui {

namespace theme = corvane::board::ui;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The value passes through an integer, so a height of -0.3 prints as "0" and not as "-0".
QString whole(double x) { return QString::number(static_cast<long long>(geo::jsRound(x) == 0 ? 0 : geo::jsRound(x))); }

constexpr double kLeft = 56, kRight = 12, kTop = 10, kBottom = 26;  // chart margins, pixels

}  // namespace

ProfileChart::ProfileChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profileChart"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(520, 220);
    setAccessibleName(QStringLiteral("Distance along line"));
}

// Needs at least one sample, and a height in each: the ends are dereferenced here and the others
// when painting. The dialog calls this only once profileStats() has given a result. The marker is
// then put on the last sample.
void ProfileChart::setProfile(std::vector<ProfileSample> samples, ProfileStats stats) {
    samples_ = std::move(samples);
    stats_ = stats;
    const auto& first = samples_.front();
    const auto& last = samples_.back();
    setAccessibleDescription(QStringLiteral("Ground height from %1 to %2 metres").arg(whole(*first.height), whole(*last.height)));
    mark(static_cast<int>(samples_.size()) - 1);
}

void ProfileChart::mark(int index) {
    if (samples_.empty()) return;
    // Callers may pass an index outside the samples. With 161 of them, -1 becomes 0 and 161
    // becomes 160, so the arrow keys stop at the ends.
    index = std::clamp(index, 0, static_cast<int>(samples_.size()) - 1);
    if (index == marked_) return;
    // Has to be set before the event and the signal, since both lead to readout(), which reads it.
    // The early return above keeps pointer moves within one sample from announcing the same value
    // again.
    marked_ = index;
    // The slider's value text for assistive technology.
    QAccessibleValueChangeEvent event(this, readout());
    QAccessible::updateAccessibility(&event);
    emit markedChanged();
    update();
}

QString ProfileChart::readout() const {
    if (marked_ < 0) return {};
    return q(sampleReadout(samples_[static_cast<std::size_t>(marked_)]));
}

// The space left inside the margins: at the minimum size of 520 by 220 it is 452 by 184 pixels.
QRectF ProfileChart::plot() const { return QRectF(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom); }

void ProfileChart::paintEvent(QPaintEvent*) {
    if (samples_.size() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = plot();
    const ProfileScale scale = profileScale(stats_);
    const double length = stats_.length;
    auto x = [&](double distance) { return r.left() + r.width() * distance / length; };
    // scale.top() gives a percentage counted down from the plot's top edge, hence the division by
    // 100.
    auto y = [&](double height) { return r.top() + r.height() * scale.top(height) / 100; };
    const ProfileSample& m = samples_[static_cast<std::size_t>(std::max(0, marked_))];
    const double markedTop = scale.top(*m.height);

    p.setFont(theme::uiFont(theme::metric::smallTextSize - 1));
    for (int g = 0; g <= 4; ++g) {
        const double h = scale.low + scale.unit * g;
        const double gy = y(h);
        p.setPen(QPen(theme::colour::line, 1));
        p.drawLine(QPointF(r.left(), gy), QPointF(r.right(), gy));
        // The 12 is in percent of the plot height, about 22 pixels when the plot is 184 high. The
        // grid line itself is already drawn; just its label gives way.
        if (std::abs(scale.top(h) - markedTop) < 12) continue;  // leaves room for the marker's label
        p.setPen(theme::colour::muted);
        p.drawText(QRectF(0, gy - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, whole(h) + QStringLiteral(" m"));
    }
    for (int t = 0; t <= 4; ++t) {
        const double d = length * t / 4;
        const double tx = x(d);
        p.setPen(theme::colour::muted);
        // The first and last labels are aligned inwards from their ends so that they do not run
        // past the plot; the three between are centred on their distance.
        const Qt::Alignment align = t == 0 ? Qt::AlignLeft : t == 4 ? Qt::AlignRight : Qt::AlignHCenter;
        const QRectF box = t == 0   ? QRectF(tx, r.bottom() + 4, 80, 16)
                           : t == 4 ? QRectF(tx - 80, r.bottom() + 4, 80, 16)
                                    : QRectF(tx - 40, r.bottom() + 4, 80, 16);
        p.drawText(box, align | Qt::AlignTop, q(geo::formatDistance(d)));
    }

    QPainterPath ground;
    ground.moveTo(x(samples_.front().distance), y(*samples_.front().height));
    for (const auto& s : samples_) ground.lineTo(x(s.distance), y(*s.height));
    // The fill works on a copy: closing it adds the sides and the bottom edge, which must not
    // appear in the outline stroked from `ground`.
    QPainterPath area = ground;
    area.lineTo(x(samples_.back().distance), r.bottom());
    area.lineTo(x(samples_.front().distance), r.bottom());
    area.closeSubpath();
    QLinearGradient fade(0, r.top(), 0, r.bottom());
    fade.setColorAt(0, QColor(0x5b, 0x7a, 0x52, 110));
    fade.setColorAt(1, QColor(0x5b, 0x7a, 0x52, 15));
    p.fillPath(area, fade);
    p.setPen(QPen(QColor(0x3f, 0x5a, 0x38), 1.6));
    p.drawPath(ground);

    QPen sight(QColor(0x68, 0x77, 0x8f), 1.4);
    sight.setDashPattern({5 / 1.4, 5 / 1.4});  // Qt dashes are in pen widths
    p.setPen(sight);
    // Each end is raised by the observer height above its own ground, so the line slopes with the
    // ends. Ground drawn above it stands in the way of the view.
    p.drawLine(QPointF(x(samples_.front().distance), y(*samples_.front().height + kObserverHeight)),
               QPointF(x(samples_.back().distance), y(*samples_.back().height + kObserverHeight)));

    const QPointF at(x(m.distance), y(*m.height));
    p.setPen(QPen(theme::colour::accent, 1));
    p.drawLine(QPointF(at.x(), r.top()), QPointF(at.x(), r.bottom()));
    p.drawLine(QPointF(r.left(), at.y()), QPointF(r.right(), at.y()));
    p.setBrush(theme::colour::accent);
    p.drawEllipse(at, 4, 4);
    p.setPen(theme::colour::accent);
    p.drawText(QRectF(0, at.y() - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, whole(*m.height) + QStringLiteral(" m"));
}

void ProfileChart::mouseMoveEvent(QMouseEvent* e) {
    if (samples_.size() < 2) return;
    const QRectF r = plot();
    // With the plot starting at 56 and 452 wide, a pointer at x 282 gives 0.5, which is index 80
    // of 161 samples. The minimum divisor of 1 covers a widget too narrow to have a plot.
    const double fx = std::clamp((e->position().x() - r.left()) / std::max(1.0, r.width()), 0.0, 1.0);
    mark(static_cast<int>(std::lround(fx * static_cast<double>(samples_.size() - 1))));
}

void ProfileChart::leaveEvent(QEvent*) { mark(static_cast<int>(samples_.size()) - 1); }

void ProfileChart::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left: mark(marked_ - 1); break;
        case Qt::Key_Right: mark(marked_ + 1); break;
        case Qt::Key_Home: mark(0); break;
        case Qt::Key_End: mark(static_cast<int>(samples_.size()) - 1); break;
        // Other keys return before accept(), so the base class can pass them on to the parent.
        default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

QWidget* profileDialog(std::shared_ptr<const ElevationService> service, std::vector<Position> line) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("profileDialog"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* header = new QLabel(w);
    header->setObjectName(QStringLiteral("profileHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setText(q(geo::formatDistance(lineLength(line))) + QStringLiteral(" \u00b7 ") +
                    q(service ? service->name() : std::string()));
    col->addWidget(header);
    auto* readout = new QLabel(w);
    readout->setObjectName(QStringLiteral("profileReadout"));
    readout->setTextFormat(Qt::PlainText);
    col->addWidget(readout);
    auto* status = new QLabel(QString::fromUtf8(kProfileReading), w);
    status->setObjectName(QStringLiteral("profileStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setProperty("role", "muted");
    col->addWidget(status);
    auto* chart = new ProfileChart(w);
    chart->hide();
    col->addWidget(chart, 1);
    auto* summary = new QLabel(w);
    summary->setObjectName(QStringLiteral("profileSummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->hide();
    col->addWidget(summary);
    auto* note = new QLabel(QString::fromUtf8(kProfileNote), w);
    note->setProperty("role", "muted");
    note->setWordWrap(true);
    note->hide();
    col->addWidget(note);
    QObject::connect(chart, &ProfileChart::markedChanged, readout, [chart, readout] { readout->setText(chart->readout()); });

    // The labels and the chart are children of `w`, so this one guard answers for the raw pointers
    // the worker carries along. They are not touched on the worker's thread.
    QPointer<QWidget> guard(w);
    QThreadPool::globalInstance()->start([guard, chart, status, summary, note, service, line] {
        std::vector<ProfileSample> samples;
        bool failed = !service;
        try {
            if (service) samples = service->profile(line, {kDialogProfileSamples, std::nullopt});
        } catch (const std::exception&) {
            failed = true;
        }
        // A missing service, an exception and samples without usable statistics all end as an
        // empty `stats`, and so in the same message.
        const auto stats = failed ? std::nullopt : profileStats(samples);
        QMetaObject::invokeMethod(
            qApp,
            [guard, chart, status, summary, note, samples = std::move(samples), stats] {
                // Tested on the interface thread, where the widget is also deleted, so it cannot
                // vanish between this test and the lines below.
                if (!guard) return;
                if (!stats) {
                    status->setText(QString::fromUtf8(kProfileMissing));
                    return;
                }
                status->hide();
                // Marks the last sample and so fills the readout line through markedChanged before
                // the chart appears.
                chart->setProfile(samples, *stats);
                chart->show();
                summary->setText(q(profileSummary(*stats)) + QLatin1Char('\n') + q(sightLineText(*stats)));
                summary->show();
                note->show();
            },
            Qt::QueuedConnection);
    });
    return w;
}

}  // namespace corvane::map::ui
