// The Darv Pack viewer's page: reads the pack, hands it to the program's own drawing code (the
// DarvCore module above, built by em++) and draws what that answers. Board text reaches the page
// only through textContent; every picture is a data: URL drawn as an image, never parsed into
// the page.
(function () {
  'use strict';

  var UNREADABLE = 'This Darv Pack could not be read.';
  var kit = document.getElementById('kit');

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function button(label, cls, title) {
    var b = el('button', cls, label);
    b.type = 'button';
    if (title) b.title = title;
    return b;
  }
  function svgUrl(svg) {
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  }
  function fail() {
    kit.textContent = '';
    kit.className = 'kit unreadable';
    kit.appendChild(el('p', 'dv-fail', UNREADABLE));
    document.documentElement.setAttribute('data-state', 'unreadable');
  }

  var packText = '';
  try {
    var node = document.getElementById('darv-pack');
    packText = node ? node.textContent : '';
    var raw = JSON.parse(packText);
    if (!raw || typeof raw !== 'object' || Array.isArray(raw) || raw.v !== 1 || !raw.board || !raw.base ||
        typeof raw.base !== 'object') {
      fail();
      return;
    }
    // The base picture stays here: the program side needs only where it goes, and handing it
    // hundreds of kilobytes to read and write back would slow the first frame.
    var basePicture = null;
    if (raw.base.kind === 'vector' && typeof raw.base.svg === 'string') {
      // A picture drawn as an image cannot load the program's font: name the nearest ones after it.
      basePicture = svgUrl(raw.base.svg.split(' font-family="Geist"').join(' font-family="Geist, \'Liberation Sans\', Arial, sans-serif"'));
      raw.base.svg = '';
    } else if (raw.base.kind === 'image' && typeof raw.base.url === 'string' && /^data:image\//.test(raw.base.url)) {
      basePicture = raw.base.url;
      raw.base.url = 'data:image/,';
    }
    packText = JSON.stringify(raw);
    raw = null;
  } catch (e) {
    fail();
    return;
  }
  if (typeof DarvCore !== 'function') {
    fail();
    return;
  }

  DarvCore().then(start, fail);

  function start(core) {
    function call(name, text) {
      var n = core.lengthBytesUTF8(text) + 1;
      var ptr = core._malloc(n);
      core.stringToUTF8(text, ptr, n);
      try {
        return core.UTF8ToString(core['_' + name](ptr));
      } finally {
        core._free(ptr);
      }
    }
    function ask(name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return core.UTF8ToString(core['_' + name].apply(null, args));
    }
    function json(text) {
      return text ? JSON.parse(text) : null;
    }

    var info = json(call('dv_open', packText));
    packText = '';
    if (!info) {
      fail();
      return;
    }

    // ---- the page ------------------------------------------------------------------------
    kit.textContent = '';
    var header = el('header', 'dv-header');
    var logo = el('img', 'dv-logo');
    var icon = document.querySelector('link[rel="icon"]');
    if (icon && /^data:image\//.test(icon.getAttribute('href'))) logo.src = icon.getAttribute('href');
    logo.alt = '';
    var titles = el('div', 'dv-titles');
    titles.appendChild(el('h1', 'dv-title', info.title));
    if (info.sub) titles.appendChild(el('p', 'dv-sub', info.sub));
    var tools = el('div', 'dv-tools');
    var darvsButton = button('Darvs', 'dv-button', 'Darvs');
    var keyButton = button('Key', 'dv-button', 'Key (K)');
    var briefButton = button('Brief', 'dv-button dv-primary', 'Brief (B)');
    tools.appendChild(darvsButton);
    tools.appendChild(keyButton);
    tools.appendChild(briefButton);
    header.appendChild(logo);
    header.appendChild(titles);
    header.appendChild(tools);

    var stage = el('div', 'dv-stage');
    var baseCanvas = el('canvas', 'dv-layer');
    var marksCanvas = el('canvas', 'dv-layer');
    marksCanvas.id = 'dv-marks';
    stage.appendChild(baseCanvas);
    stage.appendChild(marksCanvas);

    var tip = el('div', 'dv-tip');
    tip.hidden = true;
    stage.appendChild(tip);

    var readout = el('div', 'dv-readout');
    var readText = el('span', 'dv-read');
    var scale = el('div', 'dv-scale');
    var scaleBar = el('span', 'dv-scale-bar');
    var scaleText = el('span', 'dv-scale-text');
    scale.appendChild(scaleBar);
    scale.appendChild(scaleText);
    readout.appendChild(readText);
    readout.appendChild(scale);
    stage.appendChild(readout);

    var attribution = el('div', 'dv-attribution', info.attribution || info.mapName || '');
    stage.appendChild(attribution);

    var zoomBar = el('div', 'dv-zoom');
    var zoomOut = button('\u2212', 'dv-button', 'Zoom out');
    var zoomLabel = el('span', 'dv-zoom-label');
    var zoomIn = button('+', 'dv-button', 'Zoom in');
    var fitButton = button('Fit', 'dv-button', 'Fit');
    zoomBar.appendChild(zoomOut);
    zoomBar.appendChild(zoomLabel);
    zoomBar.appendChild(zoomIn);
    zoomBar.appendChild(fitButton);
    stage.appendChild(zoomBar);

    var phaseBar = el('div', 'dv-phases');
    var prev = button('\u2039', 'dv-button', 'Previous phase');
    var next = button('\u203a', 'dv-button', 'Next phase');
    var play = button('Play', 'dv-button dv-play', 'Play (Space)');
    var phaseButtons = [];
    phaseBar.appendChild(prev);
    info.phases.forEach(function (p, i) {
      var b = button(p.name || 'Phase ' + i, 'dv-phase');
      b.addEventListener('click', function () {
        ask('dv_goto', i);
        schedule();
      });
      phaseButtons.push(b);
      phaseBar.appendChild(b);
    });
    phaseBar.appendChild(next);
    phaseBar.appendChild(play);
    stage.appendChild(phaseBar);

    var caption = el('div', 'dv-caption');
    caption.hidden = true;
    var captionCount = el('p', 'dv-caption-count');
    var captionName = el('h2', 'dv-caption-name');
    var captionNote = el('p', 'dv-caption-note');
    var exitBrief = button('Exit brief', 'dv-button', 'Exit brief (Esc)');
    caption.appendChild(captionCount);
    caption.appendChild(captionName);
    caption.appendChild(captionNote);
    caption.appendChild(exitBrief);
    stage.appendChild(caption);

    var keyPanel = el('aside', 'dv-panel dv-key');
    keyPanel.hidden = true;
    stage.appendChild(keyPanel);
    var darvMenu = el('div', 'dv-menu');
    darvMenu.hidden = true;
    stage.appendChild(darvMenu);
    var detail = el('aside', 'dv-panel dv-detail');
    detail.hidden = true;
    stage.appendChild(detail);

    if (info.marking) {
      var banner = el('div', 'dv-marking', String(info.marking.text).toUpperCase());
      banner.style.background = info.marking.colour;
      stage.appendChild(banner);
    }
    kit.appendChild(header);
    kit.appendChild(stage);
    if (window.matchMedia) {
      var less = window.matchMedia('(prefers-reduced-motion: reduce)');
      ask('dv_reduce_motion', less.matches ? 1 : 0);
      if (less.addEventListener) less.addEventListener('change', function () {
        ask('dv_reduce_motion', less.matches ? 1 : 0);
      });
    }

    // ---- drawing -------------------------------------------------------------------------
    var baseImage = null;
    var baseReady = false;
    if (info.base.kind === 'image' || info.base.kind === 'vector') {
      baseImage = new Image();
      baseImage.onload = function () {
        baseReady = true;
        paint();
      };
      if (basePicture) baseImage.src = basePicture;
    }
    var width = 0, height = 0, ratio = 1;
    var frame = null;        // the last answer of dv_frame
    var marks = null;        // {image, base}: the marks picture and the base rectangle it was drawn for
    var wanted = false, sequence = 0;
    var firstFrame = null;   // ms from navigation start to the first drawn marks

    function resize() {
      var r = stage.getBoundingClientRect();
      width = Math.max(1, Math.round(r.width));
      height = Math.max(1, Math.round(r.height));
      ratio = window.devicePixelRatio || 1;
      [baseCanvas, marksCanvas].forEach(function (c) {
        c.width = Math.round(width * ratio);
        c.height = Math.round(height * ratio);
        c.style.width = width + 'px';
        c.style.height = height + 'px';
      });
      ask('dv_size', width, height);
      schedule(true);
    }

    function schedule(now) {
      if (now) {
        wanted = false;
        redraw();
        return;
      }
      if (wanted) return;
      wanted = true;
      requestAnimationFrame(function () {
        if (!wanted) return;
        wanted = false;
        redraw();
      });
    }

    function redraw() {
      frame = json(ask('dv_frame'));
      if (!frame) return;
      var seq = ++sequence;
      var img = new Image();
      var rect = frame.base;
      img.onload = function () {
        if (seq < (marks ? marks.sequence : 0)) return;
        marks = {image: img, base: rect, sequence: seq};
        if (firstFrame === null) {
          firstFrame = performance.now();
          document.documentElement.setAttribute('data-first-frame', String(Math.round(firstFrame)));
        }
        paint();
      };
      img.src = svgUrl(frame.svg);
      paint();
      bars();
    }

    function paint() {
      if (!frame) return;
      var b = baseCanvas.getContext('2d');
      b.setTransform(ratio, 0, 0, ratio, 0, 0);
      b.fillStyle = info.base.background;
      b.fillRect(0, 0, width, height);
      var r = frame.base;
      if (baseImage && baseReady) b.drawImage(baseImage, r[0], r[1], r[2], r[3]);
      var m = marksCanvas.getContext('2d');
      m.setTransform(1, 0, 0, 1, 0, 0);
      m.clearRect(0, 0, marksCanvas.width, marksCanvas.height);
      if (!marks) return;
      // An older picture of the marks, moved with the ground until the new one is ready.
      var o = marks.base;
      var sx = o[2] ? r[2] / o[2] : 1, sy = o[3] ? r[3] / o[3] : 1;
      m.setTransform(ratio * sx, 0, 0, ratio * sy, ratio * (r[0] - o[0] * sx), ratio * (r[1] - o[1] * sy));
      m.drawImage(marks.image, 0, 0, width, height);
    }

    function bars() {
      var f = frame;
      zoomLabel.textContent = f.zoom;
      zoomIn.disabled = !f.canZoomIn;
      zoomOut.disabled = !f.canZoomOut;
      fitButton.disabled = f.fitted;
      phaseButtons.forEach(function (b, i) {
        b.classList.toggle('dv-current', i === f.phase);
        b.setAttribute('aria-pressed', i === f.phase ? 'true' : 'false');
      });
      prev.disabled = f.phase <= 0;
      next.disabled = f.phase >= info.phases.length - 1;
      play.textContent = f.playing ? 'Pause' : 'Play';
      scaleBar.style.width = Math.round(f.scale.pixels) + 'px';
      scaleText.textContent = f.scale.label;
      if (!pointer) readText.textContent = ask('dv_readout', -1, -1);
      briefButton.hidden = f.brief;
      caption.hidden = !f.brief;
      kit.classList.toggle('briefing', f.brief);
      var p = info.phases[f.phase];
      if (p) {
        captionCount.textContent = 'Phase ' + f.phase + ' of ' + (info.phases.length - 1);
        captionName.textContent = p.name;
        captionNote.textContent = p.note;
        captionNote.hidden = !p.note;
      }
      document.documentElement.setAttribute('data-phase', String(f.phase));
    }

    core.onChange = function () {
      schedule();
    };

    // ---- pointer, wheel and pinch --------------------------------------------------------
    var pointer = null;  // the last pointer position over the map, view pixels
    var drags = {};      // active pointers by id
    var pressed = null;  // {x, y, moved} of a press that may select a mark
    var pinch = null;

    function local(e) {
      var r = stage.getBoundingClientRect();
      return [e.clientX - r.left, e.clientY - r.top];
    }
    function onMap(e) {
      return e.target === marksCanvas;
    }
    marksCanvas.addEventListener('pointerdown', function (e) {
      marksCanvas.setPointerCapture(e.pointerId);
      drags[e.pointerId] = local(e);
      darvMenu.hidden = true;
      var ids = Object.keys(drags);
      if (ids.length === 1) {
        pressed = {x: drags[e.pointerId][0], y: drags[e.pointerId][1], moved: false};
      } else if (ids.length === 2) {
        var a = drags[ids[0]], b = drags[ids[1]];
        pinch = {d: Math.hypot(a[0] - b[0], a[1] - b[1])};
        pressed = null;
      }
      hideTip();
    });
    marksCanvas.addEventListener('pointermove', function (e) {
      var at = local(e);
      pointer = at;
      readText.textContent = ask('dv_readout', at[0], at[1]);
      var last = drags[e.pointerId];
      if (!last) {
        hover(at);
        return;
      }
      var ids = Object.keys(drags);
      if (ids.length >= 2 && pinch) {
        drags[e.pointerId] = at;
        var a = drags[ids[0]], b = drags[ids[1]];
        var d = Math.hypot(a[0] - b[0], a[1] - b[1]);
        if (pinch.d > 0 && d > 0) ask('dv_zoom', d / pinch.d, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
        pinch.d = d;
        schedule();
        return;
      }
      var dx = at[0] - last[0], dy = at[1] - last[1];
      drags[e.pointerId] = at;
      if (pressed && Math.hypot(at[0] - pressed.x, at[1] - pressed.y) > 3) pressed.moved = true;
      if (pressed && !pressed.moved) return;
      ask('dv_pan', dx, dy);
      schedule();
    });
    function release(e) {
      delete drags[e.pointerId];
      if (Object.keys(drags).length < 2) pinch = null;
      if (pressed && !pressed.moved && e.type === 'pointerup') select(pressed.x, pressed.y);
      pressed = null;
    }
    marksCanvas.addEventListener('pointerup', release);
    marksCanvas.addEventListener('pointercancel', release);
    marksCanvas.addEventListener('pointerleave', function () {
      pointer = null;
      hideTip();
      readText.textContent = ask('dv_readout', -1, -1);
    });
    marksCanvas.addEventListener('wheel', function (e) {
      e.preventDefault();
      var at = local(e);
      var dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaMode === 2 ? e.deltaY * height : e.deltaY;
      // A trackpad pinch arrives as a wheel with the control key; it moves in finer steps.
      var levels = -dy / (e.ctrlKey ? 100 : 300);
      ask('dv_zoom', Math.pow(2, Math.max(-1, Math.min(1, levels))), at[0], at[1]);
      schedule();
    }, {passive: false});

    function hover(at) {
      var hit = json(ask('dv_hit', at[0], at[1]));
      if (!hit) {
        hideTip();
        return;
      }
      tip.textContent = '';
      tip.appendChild(el('strong', null, hit.title));
      if (hit.detail) tip.appendChild(el('span', null, hit.detail));
      tip.style.left = Math.min(width - 220, at[0] + 14) + 'px';
      tip.style.top = Math.max(0, at[1] + 14) + 'px';
      tip.hidden = false;
    }
    function hideTip() {
      tip.hidden = true;
    }
    function select(x, y) {
      var hit = json(ask('dv_hit', x, y));
      call('dv_select', hit ? hit.id : '');
      schedule();
      detail.textContent = '';
      detail.hidden = !hit;
      if (!hit) return;
      detail.appendChild(el('h2', null, hit.title));
      if (hit.detail) detail.appendChild(el('p', 'dv-muted', hit.detail));
      if (hit.guide) {
        detail.appendChild(el('h3', null, 'How to read it'));
        var dl = el('dl');
        hit.guide.parts.forEach(function (p) {
          dl.appendChild(el('dt', null, p.key + ': ' + p.value));
          dl.appendChild(el('dd', null, p.meaning));
        });
        detail.appendChild(dl);
        if (hit.guide.does) detail.appendChild(el('p', null, hit.guide.does));
      }
      var close = button('Close', 'dv-button');
      close.addEventListener('click', function () {
        detail.hidden = true;
        call('dv_select', '');
        schedule();
      });
      detail.appendChild(close);
    }

    // ---- bars, key, darvs, brief ---------------------------------------------------------
    zoomIn.addEventListener('click', function () {
      ask('dv_zoom_centre', 2);
      schedule();
    });
    zoomOut.addEventListener('click', function () {
      ask('dv_zoom_centre', 0.5);
      schedule();
    });
    fitButton.addEventListener('click', function () {
      ask('dv_fit');
      schedule();
    });
    prev.addEventListener('click', function () {
      ask('dv_step', -1);
      schedule();
    });
    next.addEventListener('click', function () {
      ask('dv_step', 1);
      schedule();
    });
    play.addEventListener('click', function () {
      ask('dv_toggle_play');
      schedule();
    });
    function setBrief(on) {
      ask('dv_brief', on ? 1 : 0);
      schedule();
    }
    briefButton.addEventListener('click', function () {
      setBrief(true);
    });
    exitBrief.addEventListener('click', function () {
      setBrief(false);
    });

    function showKey(on) {
      keyPanel.hidden = !on;
      darvMenu.hidden = true;
      keyButton.setAttribute('aria-pressed', on ? 'true' : 'false');
      if (!on) return;
      var key = json(ask('dv_key'));
      keyPanel.textContent = '';
      keyPanel.appendChild(el('h2', null, 'Key'));
      keyPanel.appendChild(el('p', 'dv-muted', key.intro));
      key.sides.forEach(function (s) {
        keyPanel.appendChild(el('h3', null, s.heading));
        var list = el('ul', 'dv-key-list');
        s.rows.forEach(function (r) {
          var li = el('li', 'dv-key-row');
          li.setAttribute('data-sidc', r.sidc);
          var pic = el('img', 'dv-key-symbol');
          pic.alt = '';
          pic.src = svgUrl(r.svg);
          li.appendChild(pic);
          var words = el('div');
          words.appendChild(el('strong', null, r.title + (r.count > 1 ? ' \u00d7' + r.count : '')));
          if (r.does) words.appendChild(el('span', null, r.does));
          li.appendChild(words);
          list.appendChild(li);
        });
        keyPanel.appendChild(list);
      });
      if (key.measures.length) {
        keyPanel.appendChild(el('h3', null, 'Control measures'));
        var ml = el('ul', 'dv-key-list');
        key.measures.forEach(function (m) {
          var li = el('li', 'dv-key-row dv-measure');
          li.appendChild(el('strong', null, m.name));
          if (m.description) li.appendChild(el('span', null, m.description));
          ml.appendChild(li);
        });
        keyPanel.appendChild(ml);
      }
    }
    keyButton.addEventListener('click', function () {
      showKey(keyPanel.hidden);
    });

    function listDarvs(darvs) {
      darvMenu.textContent = '';
      darvs.forEach(function (d) {
        var item = button('', 'dv-menu-item');
        item.setAttribute('role', 'menuitemcheckbox');
        item.setAttribute('aria-checked', d.on ? 'true' : 'false');
        item.appendChild(el('span', 'dv-eye' + (d.on ? '' : ' dv-off'), d.on ? '\u25c9' : '\u25cb'));
        item.appendChild(el('span', null, d.name));
        item.addEventListener('click', function () {
          listDarvs(json(call('dv_toggle_darv', d.id)));
          if (!keyPanel.hidden) showKey(true);
          schedule();
        });
        darvMenu.appendChild(item);
      });
    }
    listDarvs(info.darvs);
    darvsButton.addEventListener('click', function () {
      darvMenu.hidden = !darvMenu.hidden;
    });

    document.addEventListener('keydown', function (e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      var k = e.key;
      var briefing = frame && frame.brief;
      if (k === 'k' || k === 'K') showKey(keyPanel.hidden);
      else if (k === 'b' || k === 'B') setBrief(!briefing);
      else if (k === ' ') ask('dv_toggle_play');
      else if (k === 'Escape') {
        if (briefing) setBrief(false);
        keyPanel.hidden = true;
        darvMenu.hidden = true;
        detail.hidden = true;
        call('dv_select', '');
      } else if (k === 'ArrowRight' || k === 'PageDown') ask('dv_step', 1);
      else if (k === 'ArrowLeft' || k === 'PageUp') ask('dv_step', -1);
      else if (k === '+' || k === '=') ask('dv_zoom_centre', 2);
      else if (k === '-') ask('dv_zoom_centre', 0.5);
      else return;
      e.preventDefault();
      schedule();
    });

    window.addEventListener('resize', resize);
    resize();
    if (info.brief) setBrief(true);

    // Tests ask for a hook with #dv-test in the address; an ordinary viewing has none.
    if (location.hash === '#dv-test') {
      window.darvTest = {
        project: function (lon, lat) {
          return json(ask('dv_project', lon, lat));
        },
        // The alpha of the marks layer at a view point, 0..255 (the largest within r pixels).
        marksAlpha: function (x, y, r) {
          var c = marksCanvas.getContext('2d');
          var s = Math.max(0, Math.round(r || 0));
          var d = c.getImageData(Math.round((x - s) * ratio), Math.round((y - s) * ratio), (2 * s + 1) * ratio, (2 * s + 1) * ratio).data;
          var best = 0;
          for (var i = 3; i < d.length; i += 4) best = Math.max(best, d[i]);
          return best;
        },
        state: function () {
          return {phase: frame ? frame.phase : -1, brief: frame ? frame.brief : false, playing: frame ? frame.playing : false,
                  moving: frame ? frame.moving : false, drawn: !!marks && (!frame || marks.sequence === sequence),
                  firstFrame: firstFrame};
        },
        redraw: function () {
          schedule(true);
        }
      };
    }
  }
})();
