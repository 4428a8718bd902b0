// The page's side of the house ads: one iframe per ad in #ads (above the canvas and the games' frames), over
// the whole page or 320x50 at the top left. A kept document stays here, by the ad's id, until its frame has
// asked for it (page/sw.js serves /web/ad/ID from it); the frames' reports go to the runner at once. The ad
// inspector is a panel in the same layer, which asks the runner for its text twice a second.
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
  },

  qm_ad_create__deps: ['$qmAds', 'malloc', 'free'],
  qm_ad_create: function (id, banner) {
    window.qmAds = qmAds;
    var el = document.createElement('iframe');
    el.className = banner ? 'banner' : 'full';
    el.setAttribute('allow', 'autoplay');
    var ad = { el: el, kept: null };
    el.addEventListener('load', function () {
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
    var from = UTF8ToString(address), query = from.indexOf('?');
    fetch(from).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text();
    }).then(function (html) {
      if (qmAds.ads[id] !== ad) return;
      ad.kept = { html: html, base: from };
      ad.el.src = 'ad/' + id + (query >= 0 ? from.slice(query) : '');
    }, function (e) {
      if (qmAds.ads[id] === ad) qmAds.report(id, 'the ad page did not load: ' + e.message, true);
    });
  },
  qm_ad_load_kept__deps: ['$qmAds'],
  qm_ad_load_kept: function (id, html, address) {
    var ad = qmAds.ads[id];
    if (!ad) return;
    var from = UTF8ToString(address), query = from.indexOf('?');
    ad.kept = { html: UTF8ToString(html), base: from };
    ad.el.src = 'ad/' + id + (query >= 0 ? from.slice(query) : '');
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
