// The AI chat page. The native side calls the six global functions below;
// the page asks for native actions through window.Android. Every text from
// either side is put into the page as text, never as markup.
(function () {
  'use strict';

  var conversation = null;
  // Answers shown but not yet ended, by turn (the stored row id): every
  // call of the native side names its turn, so with several questions in
  // flight each answer gets its own text, end and error.
  var open = {};
  // The turn of the answer shown last, for calls that name none.
  var latest = null;

  function turnOf(id) {
    return id !== undefined && id !== null && /^[0-9]+$/.test(String(id)) ? String(id) : null;
  }

  function openAnswer(id) {
    var key = turnOf(id);
    if (key !== null) return open[key] || null;
    return latest !== null ? open[latest] || null : null;
  }

  function box() {
    if (!conversation) conversation = document.getElementById('conversation');
    return conversation;
  }

  function nearBottom() {
    var c = box();
    return c.scrollHeight - c.scrollTop - c.clientHeight < 40;
  }

  function scrollToEnd() {
    var c = box();
    c.scrollTop = c.scrollHeight;
  }

  function hideWelcome() {
    var welcome = document.getElementById('welcome');
    if (welcome) welcome.hidden = true;
  }

  function addRow(kind) {
    hideWelcome();
    var row = document.createElement('div');
    row.className = 'row ' + kind;
    var bubble = document.createElement('div');
    bubble.className = 'bubble';
    row.appendChild(bubble);
    box().appendChild(row);
    return row;
  }

  function addQuestion(text) {
    var row = addRow('question');
    row.firstChild.textContent = text;
    return row;
  }

  // An answer keeps one text node that streamed text is appended to.
  function addAnswer(text) {
    var row = addRow('answer');
    var bubble = row.firstChild;
    bubble.appendChild(document.createTextNode(text || ''));
    return row;
  }

  var linkPattern = /https?:\/\/[^\s<>"'，。；！？、）)\]]+/g;

  // Web addresses in a finished answer become links that open outside.
  function linkify(bubble) {
    var text = bubble.textContent;
    linkPattern.lastIndex = 0;
    if (!linkPattern.test(text)) return;
    linkPattern.lastIndex = 0;
    var fragment = document.createDocumentFragment();
    var last = 0;
    var match;
    while ((match = linkPattern.exec(text)) !== null) {
      if (match.index > last) fragment.appendChild(document.createTextNode(text.slice(last, match.index)));
      var link = document.createElement('a');
      link.textContent = match[0];
      link.dataset.url = match[0];
      fragment.appendChild(link);
      last = match.index + match[0].length;
    }
    if (last < text.length) fragment.appendChild(document.createTextNode(text.slice(last)));
    bubble.textContent = '';
    bubble.appendChild(fragment);
  }

  function addTools(row, id) {
    if (row.querySelector('.tools')) return;
    row.dataset.id = id;
    var tools = document.createElement('div');
    tools.className = 'tools';
    var copy = document.createElement('button');
    copy.type = 'button';
    copy.className = 'copy';
    copy.textContent = '复制';
    copy.dataset.action = 'copy';
    var report = document.createElement('button');
    report.type = 'button';
    report.className = 'report';
    report.textContent = '举报';
    report.dataset.action = 'report';
    tools.appendChild(copy);
    tools.appendChild(report);
    row.appendChild(tools);
  }

  function finishAnswer(row, id) {
    var bubble = row.firstChild;
    bubble.classList.remove('waiting');
    linkify(bubble);
    if (id !== undefined && id !== null && /^[0-9]+$/.test(String(id))) addTools(row, String(id));
  }

  function android() {
    return window.Android || null;
  }

  document.addEventListener('click', function (event) {
    var target = event.target;
    if (!(target instanceof Element)) return;
    var link = target.closest('a[data-url]');
    if (link) {
      event.preventDefault();
      if (android()) android().openUrl(link.dataset.url);
      return;
    }
    var button = target.closest('button[data-action]');
    if (!button) return;
    var row = button.closest('.row');
    if (!row || !row.dataset.id || !android()) return;
    if (button.dataset.action === 'copy') android().copyMessage(row.dataset.id);
    if (button.dataset.action === 'report') android().reportMessage(row.dataset.id);
  });

  // The question the user sent; its answer (turn `id`) follows. Without a
  // turn the question was not stored and no answer comes.
  window.sendMessage = function (text, id) {
    addQuestion(String(text));
    var key = turnOf(id);
    if (key !== null) {
      var row = addAnswer('');
      row.firstChild.classList.add('waiting');
      open[key] = row;
      latest = key;
    }
    scrollToEnd();
  };

  // More text of turn `id`'s answer.
  window.receiveMessage = function (text, id) {
    var follow = nearBottom();
    var row = openAnswer(id);
    if (!row) {
      // A turn the page does not show (the page was reloaded meanwhile).
      row = addAnswer('');
      var key = turnOf(id);
      if (key !== null) {
        open[key] = row;
        latest = key;
      }
    }
    var bubble = row.firstChild;
    bubble.classList.remove('waiting');
    var node = bubble.lastChild;
    if (!node || node.nodeType !== Node.TEXT_NODE) {
      node = document.createTextNode('');
      bubble.appendChild(node);
    }
    node.appendData(String(text));
    if (follow) scrollToEnd();
  };

  // Turn `turn.id`'s answer ended; the id is its stored row.
  window.handleReceiveComplete = function (turn) {
    var key = turnOf(turn && turn.id);
    if (key === null || !open[key]) return;
    var row = open[key];
    delete open[key];
    if (latest === key) latest = null;
    finishAnswer(row, key);
  };

  // The stream of turn `id` reported an error.
  window.handleReceiveError = function (id) {
    var row = openAnswer(id);
    if (!row || row.querySelector('.error-note')) return;
    row.firstChild.classList.add('failed');
    var note = document.createElement('div');
    note.className = 'error-note';
    note.textContent = '回答出错了';
    row.appendChild(note);
  };

  // The stored conversation: [{id, type: 1 question | 2 answer, message}].
  window.loadRecord = function (records) {
    if (!Array.isArray(records)) return false;
    var c = box();
    Array.prototype.slice.call(c.querySelectorAll('.row')).forEach(function (row) { c.removeChild(row); });
    open = {};
    latest = null;
    records.forEach(function (record) {
      if (!record || typeof record.message !== 'string') return;
      if (record.type === 1) {
        addQuestion(record.message);
      } else if (record.type === 2) {
        finishAnswer(addAnswer(record.message), record.id);
      }
    });
    scrollToEnd();
    return true;
  };

  window.clearHistory = function () {
    var c = box();
    Array.prototype.slice.call(c.querySelectorAll('.row')).forEach(function (row) { c.removeChild(row); });
    open = {};
    latest = null;
    var welcome = document.getElementById('welcome');
    if (welcome) welcome.hidden = false;
  };
})();
