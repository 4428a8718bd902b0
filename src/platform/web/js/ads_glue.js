// The page's side of the house ads: one iframe per ad in #ads (above the canvas and the games' frames), over
// the whole page or 320x50 at the top left. An ad's page is someone else's, so it plays on an origin of its
// own ("ad_origin" among the shell's settings; by default this page's host on its port plus two), neither
// this page's nor the games': its frame loads that origin's host page (play.html), which we hand the ad's
// document to, and whose worker (play-sw.js) serves it under /web/ad/TOKEN with the ad's own query and the
// report channel over postMessage. Reports are taken only from the ad's frame and the ad origin, capped as
// the games' messages are (frames_glue). With "ad_origin" set to this page's origin, a kept document stays
// here, by the ad's id, until its frame has asked for it (page/sw.js serves /web/ad/ID from it). The
// frames' reports go to the runner at once. The ad inspector is a panel in the same layer, which asks the
// runner for its text twice a second.
mergeInto(LibraryManager.library, {
  $qmAds: {
    ads: {},
    report: function (id, what, failed) {
      var text = stringToNewUTF8(String(what));
      if (Module.qmWake) Module.qmWake();
      Module._qm_ad_report(id, text, failed ? 1 : 0);
      _free(text);
    },
    // From an ad page's report channel (the service worker's shim calls parent.qmAds.message).
    message: function (win, what) {
      for (var id in qmAds.ads)
        if (qmAds.ads[id].el.contentWindow === win) { qmAds.report(+id, what, false); return; }
    },
    adOrigin: function () {
      if (qmAds.origin === undefined) qmAds.origin = qmFrames.originOf('ad_origin', 2);
      return qmAds.origin;
    },
    apart: function () { return qmAds.adOrigin() !== location.origin; },
    // A message posted to this page by an ad's frame, from the ad origin; anything else is ignored.
    received: function (e) {
      var m = e.data;
      for (var id in qmAds.ads) {
        var ad = qmAds.ads[id];
        if (ad.el.contentWindow !== e.source) continue;
        if (e.origin !== qmAds.adOrigin() || !m || typeof m !== 'object') return;
        var text = m.qm === 'ad' ? m.text : m.qm === 'play-failed' ? m.why : '';
        if (!qmFrames.admit(+id, ad, text, function (why) {
          console.warn('quillmoor: an ad page\'s report dropped (' + why + '); more are dropped unsaid');
        })) return;
        if (m.qm === 'play-ready' && ad.handover) {
          e.source.postMessage(ad.handover, e.origin);
          ad.handover = null;
        } else if (m.qm === 'ad') {
          qmAds.report(+id, m.text, false);
        } else if (m.qm === 'play-failed') {
          qmAds.report(+id, 'the ad page did not load: ' + m.why, true);
        }
        return;
      }
    },
    // Shows `kept` (the document and its address) in the ad's frame.
    show: function (id, ad, kept) {
      var query = kept.base.indexOf('?');
      ad.kept = kept;
      if (!qmAds.apart()) {
        ad.el.src = 'ad/' + id + (query >= 0 ? kept.base.slice(query) : '');
        return;
      }
      // A name no other page of the ad origin can guess, so none can put its own document in its place.
      var token = Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) { return (b + 256).toString(16).slice(1); }).join('');
      ad.hosting = 1;
      ad.handover = { qm: 'play', kind: 'ad', id: token, html: kept.html, base: kept.base, files: [],
                      entry: '/web/ad/' + token + (query >= 0 ? kept.base.slice(query) : '') };
      ad.el.src = qmAds.adOrigin() + '/web/play.html';
    },
  },

  $qmAds__deps: ['$qmFrames'],
  qm_ad_create__deps: ['$qmAds', '$qmFrames', 'malloc', 'free'],
  qm_ad_create: function (id, banner) {
    window.qmAds = qmAds;
    if (!qmAds.listening) {
      qmAds.listening = true;
      window.addEventListener('message', qmAds.received);
    }
    var el = document.createElement('iframe');
    el.className = banner ? 'banner' : 'full';
    el.setAttribute('allow', 'autoplay');
    // An ad of the ad origin keeps it (its worker serves it) but may not open windows or navigate this page.
    if (qmAds.apart()) el.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    var ad = { el: el, kept: null, hosting: 0, handover: null, bucket: qmFrames.bucket(), dropped: false };
    el.addEventListener('load', function () {
      // The ad origin's host page, then the document handed over to it, which has the report channel.
      if (qmAds.apart()) { if (ad.hosting) ad.hosting--; return; }
      // A page without the report channel is an error answer (or not an ad page at all).
      var ok = false;
      try { ok = !!(el.contentWindow && el.contentWindow.__qm_ad); } catch (e) { ok = false; }
      if (!ok && qmAds.ads[id] === ad && el.src) qmAds.report(id, 'the ad page did not load', true);
    });
    qmAds.ads[id] = ad;
    document.getElementById('ads').appendChild(el);
  },
  qm_ad_remove__deps: ['$qmAds'],
  qm_ad_remove: function (id) {
    var ad = qmAds.ads[id];
    if (!ad) return;
    delete qmAds.ads[id];
    ad.el.remove();
  },
  qm_ad_load__deps: ['$qmAds'],
  // Fetched here and served to the frame like a kept document: the ad server's own address lies outside the
  // service worker's scope, so a frame loaded from it would have no report channel.
  qm_ad_load: function (id, address) {
    var ad = qmAds.ads[id];
    if (!ad) return;
    var from = UTF8ToString(address);
    fetch(from).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text();
    }).then(function (html) {
      if (qmAds.ads[id] === ad) qmAds.show(id, ad, { html: html, base: from });
    }, function (e) {
      if (qmAds.ads[id] === ad) qmAds.report(id, 'the ad page did not load: ' + e.message, true);
    });
  },
  qm_ad_load_kept__deps: ['$qmAds'],
  qm_ad_load_kept: function (id, html, address) {
    var ad = qmAds.ads[id];
    if (!ad) return;
    qmAds.show(id, ad, { html: UTF8ToString(html), base: UTF8ToString(address) });
  },
  qm_ad_visible__deps: ['$qmAds'],
  qm_ad_visible: function (id, visible) {
    var ad = qmAds.ads[id];
    if (ad) ad.el.style.display = visible ? 'block' : 'none';
  },

  qm_ad_panel_open__deps: ['$qmAds'],
  qm_ad_panel_open: function (id) {
    var el = document.createElement('div');
    el.className = 'inspector';
    el.id = 'ad-inspector-' + id;
    var title = document.createElement('h2'), text = document.createElement('pre');
    var close = document.createElement('button');
    title.textContent = 'Ad networks';
    close.textContent = 'Close';
    close.addEventListener('click', function () {
      if (Module.qmWake) Module.qmWake();
      Module._qm_ad_panel_event(id, 1);
    });
    el.append(title, text, close);
    el.qmTick = setInterval(function () { Module._qm_ad_panel_event(id, 0); }, 500);
    document.getElementById('ads').appendChild(el);
  },
  qm_ad_panel_text: function (id, text) {
    var el = document.getElementById('ad-inspector-' + id);
    if (el) el.querySelector('pre').textContent = UTF8ToString(text);
  },
  qm_ad_panel_remove: function (id) {
    var el = document.getElementById('ad-inspector-' + id);
    if (!el) return;
    clearInterval(el.qmTick);
    el.remove();
  },
});
