/*
 * Draws symbols by running a JavaScript symbol library inside a V8 isolate that each renderer
 * owns. The constructor loads the script, checks its version and keeps one JavaScript function
 * that draws a whole batch; until all of that has succeeded the renderer stays not ready and
 * answers with empty pictures. A batch is turned into JavaScript arrays, drawn in one call, and
 * read back into the positions of the jobs that asked. Code that enters the isolate takes its lock
 * first, so calls from different threads run one after another.
 */
#include "symbols/v8_symbol_renderer.h"

#include <QFile>

#include <libplatform/libplatform.h>
#include <v8.h>

#include <mutex>

#include "symbols/script_symbol_renderer.h"

namespace corvane::symbols {

namespace {

// V8 is set up once per process and never torn down: isolates may be made on any thread at any
// time, and a disposed V8 cannot be set up again.
void initialiseV8() {
    // A second thread arriving here waits until the first has finished, so no isolate is made on a
    // half-initialised V8.
    static std::once_flag once;
    std::call_once(once, [] {
        // Two background threads for the compiler and the collector: the symbol workers are
        // where the work is, and the program shares its cores with the map's tile workers.
        // Kept to the end of the process (never destroyed): renderers on threads still running
        // at exit would otherwise outlive it.
        v8::Platform* platform = v8::platform::NewDefaultPlatform(2).release();
        // The platform has to be in place before V8 is initialised, and both before the first
        // isolate is made.
        v8::V8::InitializePlatform(platform);
        v8::V8::Initialize();
    });
}

// The length is passed explicitly, so the view needs no terminating zero. ToLocalChecked ends the
// process if V8 cannot make the string, for instance because it is too long.
v8::Local<v8::String> str(v8::Isolate* isolate, std::string_view s) {
    return v8::String::NewFromUtf8(isolate, s.data(), v8::NewStringType::kNormal, static_cast<int>(s.size())).ToLocalChecked();
}

// Converts as JavaScript's String() would for ordinary values; when the conversion throws, the
// text pointer is null and the result is empty.
std::string utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    v8::String::Utf8Value text(isolate, value);
    return *text ? std::string(*text, static_cast<std::size_t>(text.length())) : std::string();
}

// The 0 stands in only for a conversion that throws. A value such as undefined converts without
// throwing and comes back as NaN.
double number(v8::Local<v8::Context> context, v8::Local<v8::Value> value) { return value->NumberValue(context).FromMaybe(0); }

}  // namespace

// The isolate uses the allocator for its array buffers, so the allocator must outlive it: the
// destructor disposes of the isolate first, and the allocator goes afterwards with this struct.
struct V8SymbolRenderer::Impl {
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
    v8::Isolate* isolate = nullptr;
    v8::Global<v8::Context> context;
    v8::Global<v8::Function> drawMany;
    bool ready = false;
    bool letters = false;
    std::string error;

    // Compiles and runs one of our own scripts (the bundle, the batch helper) in the context.
    v8::MaybeLocal<v8::Value> run(v8::Local<v8::Context> ctx, const QByteArray& source, const char* name) {
        // Catches a syntax or run-time error so its text can go into the error message. The caller
        // must already have a handle scope open and the context entered, since the returned handle
        // lives in the caller's scope.
        v8::TryCatch trying(isolate);
        v8::ScriptOrigin origin(isolate, str(isolate, name));
        v8::Local<v8::Script> script;
        v8::Local<v8::Value> result;
        if (!v8::Script::Compile(ctx, str(isolate, {source.constData(), static_cast<std::size_t>(source.size())}), &origin)
                 .ToLocal(&script) ||
            !script->Run(ctx).ToLocal(&result)) {
            error = std::string("The symbol renderer script failed to load: ") +
                    (trying.HasCaught() ? utf8(isolate, trying.Exception()) : std::string("no reason given"));
            return {};
        }
        return result;
    }
};

V8SymbolRenderer::V8SymbolRenderer() : d_(std::make_unique<Impl>()) {
    initialiseV8();
    QFile file(QStringLiteral(":/symbols/milsymbol.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        d_->error = "The symbol renderer script is missing from the program.";
        return;
    }
    const QByteArray source = file.readAll();
    d_->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = d_->allocator.get();
    // Stored at once, so that the destructor disposes of the isolate even when a later step
    // returns early.
    d_->isolate = v8::Isolate::New(params);
    v8::Isolate* isolate = d_->isolate;
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> ctx = v8::Context::New(isolate);
    d_->context.Reset(isolate, ctx);
    v8::Context::Scope contextScope(ctx);

    // No message is set here because run() has already stored one.
    if (d_->run(ctx, source, "milsymbol.js").IsEmpty()) return;
    v8::Local<v8::Value> msValue;
    if (!ctx->Global()->Get(ctx, str(isolate, "ms")).ToLocal(&msValue) || !msValue->IsObject()) {
        d_->error = "The symbol renderer script has no symbol class.";
        return;
    }
    v8::Local<v8::Object> ms = msValue.As<v8::Object>();
    v8::Local<v8::Value> getVersion, version, symbolClass;
    // The checks short-circuit from left to right: the version is compared only once getVersion is
    // known to be a function and its call has succeeded.
    if (!ms->Get(ctx, str(isolate, "getVersion")).ToLocal(&getVersion) || !getVersion->IsFunction() ||
        !getVersion.As<v8::Function>()->Call(ctx, ms, 0, nullptr).ToLocal(&version) ||
        utf8(isolate, version) != CORVANE_MILSYMBOL_VERSION) {
        d_->error = "The symbol renderer script is not the expected version.";
        return;
    }
    if (!ms->Get(ctx, str(isolate, "Symbol")).ToLocal(&symbolClass) || !symbolClass->IsFunction()) {
        d_->error = "The symbol renderer script has no symbol class.";
        return;
    }
    v8::Local<v8::Value> maker, drawMany;
    v8::Local<v8::Value> args[] = {ms};
    // The helper script evaluates to a function that takes the library object and returns the
    // batch function; that inner function is what is kept.
    if (!d_->run(ctx, QByteArray(script::kDrawMany), "draw-many.js").ToLocal(&maker) || !maker->IsFunction() ||
        !maker.As<v8::Function>()->Call(ctx, ctx->Global(), 1, args).ToLocal(&drawMany) || !drawMany->IsFunction()) {
        // A message from run() says more, so it is not overwritten.
        if (d_->error.empty()) d_->error = "The symbol renderer could not be prepared.";
        return;
    }
    d_->drawMany.Reset(isolate, drawMany.As<v8::Function>());
    // Set last, so every early return above leaves the renderer not ready.
    d_->ready = true;
}

V8SymbolRenderer::~V8SymbolRenderer() {
    if (!d_->isolate) return;
    {
        // The persistent handles must be released while the isolate still exists. The inner block
        // then leaves and unlocks the isolate, because one that is still entered must not be
        // disposed of.
        v8::Locker locker(d_->isolate);
        v8::Isolate::Scope isolateScope(d_->isolate);
        d_->drawMany.Reset();
        d_->context.Reset();
    }
    d_->isolate->Dispose();
}

bool V8SymbolRenderer::ready() const { return d_->ready; }
// As for the QJSEngine renderer: the bundle carries the letter-code icon sets, which count as
// loaded once first asked for.
bool V8SymbolRenderer::lettersReady() const { return d_->ready && d_->letters; }
bool V8SymbolRenderer::loadLetters() {
    if (d_->ready) d_->letters = true;
    return lettersReady();
}
const std::string& V8SymbolRenderer::loadError() const { return d_->error; }

std::optional<SymbolPicture> V8SymbolRenderer::render(const std::string& code, const RenderOptions& options) {
    // The result has one entry per job, so front() exists even when drawing failed.
    return renderMany({{code, options}}).front();
}

std::vector<std::optional<SymbolPicture>> V8SymbolRenderer::renderMany(const std::vector<Job>& jobs) {
    std::vector<std::optional<SymbolPicture>> out(jobs.size());
    if (!d_->ready || jobs.empty()) return out;
    v8::Isolate* isolate = d_->isolate;
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> ctx = d_->context.Get(isolate);
    v8::Context::Scope contextScope(ctx);
    v8::TryCatch trying(isolate);

    // Options are set key by key as values; the codes travel as strings.
    v8::Local<v8::Array> list = v8::Array::New(isolate);
    // Jobs without options are left out of the list, so positions shift: if job 1 of jobs 0 to 2
    // is skipped, this holds {0, 2}, and answer 1 belongs to job 2.
    std::vector<std::size_t> asked;  // the index in `jobs` of each entry of `list`
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto options = script::jobOptions(jobs[i]);
        if (!options) continue;
        v8::Local<v8::Object> opts = v8::Object::New(isolate);
        for (const auto& [key, value] : *options) {
            v8::Local<v8::Value> v;
            if (const auto* s = std::get_if<std::string>(&value)) {
                v = str(isolate, *s);
            } else {
                v = v8::Number::New(isolate, std::get<double>(value));
            }
            // CreateDataProperty defines an own property: no setter on Object.prototype runs.
            if (!opts->CreateDataProperty(ctx, str(isolate, key), v).FromMaybe(false)) return out;
        }
        v8::Local<v8::Array> pair = v8::Array::New(isolate, 2);
        if (!pair->Set(ctx, 0, str(isolate, jobs[i].code)).FromMaybe(false) || !pair->Set(ctx, 1, opts).FromMaybe(false) ||
            !list->Set(ctx, static_cast<uint32_t>(asked.size()), pair).FromMaybe(false))
            return out;
        asked.push_back(i);
    }
    if (asked.empty()) return out;
    v8::Local<v8::Value> args[] = {list};
    v8::Local<v8::Value> answersValue;
    if (!d_->drawMany.Get(isolate)->Call(ctx, ctx->Global(), 1, args).ToLocal(&answersValue) || !answersValue->IsArray())
        return out;
    v8::Local<v8::Array> answers = answersValue.As<v8::Array>();
    for (std::size_t n = 0; n < asked.size(); ++n) {
        v8::Local<v8::Value> entry;
        // A bad entry leaves only its own job empty; the other answers are still read.
        if (!answers->Get(ctx, static_cast<uint32_t>(n)).ToLocal(&entry) || !entry->IsArray()) continue;
        v8::Local<v8::Array> a = entry.As<v8::Array>();
        v8::Local<v8::Value> f[6];
        bool complete = true;
        // After the first failed read, the remaining fields are not fetched.
        for (uint32_t k = 0; k < 6; ++k) complete = complete && a->Get(ctx, k).ToLocal(&f[k]);
        if (!complete) continue;
        out[asked[n]] = script::picture(utf8(isolate, f[0]), number(ctx, f[1]), number(ctx, f[2]), number(ctx, f[3]),
                                        number(ctx, f[4]), f[5]->BooleanValue(isolate));
    }
    return out;
}

}  // namespace corvane::symbols
