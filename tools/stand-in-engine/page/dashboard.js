'use strict';

// The stand-in engine's dashboard: it shows the application's interface
// language and appearance as the preferences bridge reports them, changes
// them through the same bridge, and answers the application's question
// before it quits. Nothing here may throw out of an event handler: a bridge
// that refuses or is missing is shown on the page instead.
(function standInDashboard(window) {
  const document = window.document;
  const preferencesHandlerName = 'murmoNativePreferences';
  // The values the buttons step through, in order; anything else steps to
  // the first.
  const languageCycle = ['system', 'en', 'de'];
  const appearanceCycle = ['system', 'light', 'dark', 'black'];

  const view = {};
  let shown = null;

  // The application asks this before it quits; only a true lets it go on.
  // The page shows that it was asked; while "Hold the close question" is
  // ticked it never answers, so a test can end the page mid-question.
  window.dorvexPrepareToClose = () => {
    if (view.closeAsked) view.closeAsked.checked = true;
    if (view.holdCloseQuestion && view.holdCloseQuestion.checked) return new Promise(() => {});
    return !(view.keepOpen && view.keepOpen.checked);
  };

  function element(tagName, properties = {}) {
    const created = document.createElement(tagName);
    for (const [name, value] of Object.entries(properties)) {
      if (name === 'attributes') {
        for (const [attribute, text] of Object.entries(value)) created.setAttribute(attribute, text);
      } else {
        created[name] = value;
      }
    }
    return created;
  }

  // A labelled checkbox added to `container`; the input.
  function checkbox(container, id, text) {
    const label = container.appendChild(element('label', { attributes: { for: id } }));
    const input = label.appendChild(element('input', { id, type: 'checkbox' }));
    label.appendChild(element('span', { textContent: text }));
    return input;
  }

  function build(container) {
    view.language = container.appendChild(element('p', { id: 'stand-in-language' }));
    view.appearance = container.appendChild(element('p', { id: 'stand-in-appearance' }));
    view.error = container.appendChild(element('p', { id: 'stand-in-error', attributes: { role: 'alert' } }));
    view.languageButton = container.appendChild(
      element('button', { id: 'stand-in-next-language', type: 'button', textContent: 'Next interface language' }));
    view.appearanceButton = container.appendChild(
      element('button', { id: 'stand-in-next-appearance', type: 'button', textContent: 'Next appearance' }));
    view.keepOpen = checkbox(container, 'stand-in-keep-open', 'Keep me open');
    view.holdCloseQuestion = checkbox(container, 'stand-in-hold-close-question', 'Hold the close question');
    // Ticked by the page alone, when the application asks.
    view.closeAsked = checkbox(container, 'stand-in-close-asked', 'Asked whether it may close');
    view.closeAsked.disabled = true;
    view.languageButton.addEventListener('click', () => changeNext('ui_language', languageCycle, languageOf));
    view.appearanceButton.addEventListener('click', () => changeNext('appearance_preference', appearanceCycle,
      appearancePreferenceOf));
    showPending();
  }

  function languageOf(snapshot) {
    return snapshot.ui_language_preference;
  }

  function appearancePreferenceOf(snapshot) {
    return snapshot.appearance.preference;
  }

  function showPending() {
    view.language.textContent = 'Interface language: asking the application...';
    view.appearance.textContent = 'Appearance: asking the application...';
  }

  function isSnapshot(value) {
    return value !== null && typeof value === 'object' && typeof value.ui_language_preference === 'string' &&
      typeof value.resolved_ui_language === 'string' && value.appearance !== null &&
      typeof value.appearance === 'object' && typeof value.appearance.preference === 'string' &&
      typeof value.appearance.resolved === 'string';
  }

  function showSnapshot(snapshot) {
    shown = snapshot;
    view.language.textContent =
      `Interface language: ${snapshot.ui_language_preference} (${snapshot.resolved_ui_language})`;
    view.appearance.textContent = `Appearance: ${snapshot.appearance.preference} (${snapshot.appearance.resolved})`;
    view.error.textContent = '';
  }

  function showError(text) {
    view.error.textContent = text;
  }

  function describe(reason) {
    if (reason && typeof reason.message === 'string') return reason.message;
    return String(reason);
  }

  // Posts `body` to the preferences bridge and shows the snapshot it answers
  // with, or why there is none.
  function ask(body) {
    let answer;
    try {
      const handlers = window.webkit && window.webkit.messageHandlers;
      const handler = handlers && handlers[preferencesHandlerName];
      if (!handler || typeof handler.postMessage !== 'function') {
        showError('The preferences bridge is not available in this window.');
        return Promise.resolve();
      }
      answer = Promise.resolve(handler.postMessage(body));
    } catch (reason) {
      answer = Promise.reject(reason);
    }
    return answer.then((reply) => {
      if (isSnapshot(reply)) showSnapshot(reply);
      else showError('The preferences bridge answered with something that is not a snapshot.');
    }, (reason) => showError(`The preferences bridge refused: ${describe(reason)}`));
  }

  function next(cycle, current) {
    return cycle[(cycle.indexOf(current) + 1) % cycle.length];
  }

  function changeNext(key, cycle, currentOf) {
    if (!shown) {
      showError('The current preferences are not known yet.');
      return Promise.resolve();
    }
    return ask({ action: 'set', key, value: next(cycle, currentOf(shown)) });
  }

  function start() {
    const container = document.getElementById('stand-in-dashboard') || document.body;
    if (!container) return;
    build(container);
    ask({ action: 'get_snapshot' });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})(window);
