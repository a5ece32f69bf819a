/* The server protocol: the page's one way to the server, POST /json {"req": ..., "data": {...}}, whose replies are
 * accepted when their "status" is "OK". The page's tests reach it as window.Rpc. */

const $ = window.jQuery;

export const Rpc = {
  url: '/json',
  timeoutMs: 15000,
  // The wait for an "api" answer, so that a panel shows what the server answered, the report or its error, and
  // never gives up first. The server gives an outside service 20 s for the whole request, its name and connection
  // limits included, and answers at once when too many run; then the answer waits for the server's answer thread,
  // which may be busy with the answers before it, and for the web server's next pass. 10 s more covers those on a
  // busy machine; a longer wait would gain nothing, as the server closes a connection left 30 s without its reply.
  outsideTimeoutMs: 30000,

  // The error text that the page shows for a reply (null when the reply is accepted).
  replyError(reply) {
    if (!reply || typeof reply !== 'object' || !('status' in reply)) return 'Unexpected response.';
    if (reply.status === 'OK') return null;
    return 'Error: ' + (reply.message ? reply.message : 'Error without message');
  },

  // A jQuery promise: resolved with the reply, or rejected with the text to show (and the reply, if any). The
  // request is given up after `timeoutMs` (Rpc.timeoutMs when not given).
  call(req, data, timeoutMs) {
    const d = $.Deferred();
    $.ajax({
      type: 'POST',
      url: Rpc.url,
      data: JSON.stringify({ req, data: data || {} }),
      dataType: 'json',
      timeout: timeoutMs || Rpc.timeoutMs
    }).done((reply) => {
      const error = Rpc.replyError(reply);
      if (error) d.reject(error, reply);
      else d.resolve(reply);
    }).fail(() => {
      d.reject('Error ajax request', null);
    });
    return d.promise();
  },

  // "getStats" of one "statsType".
  stats(statsType, data) {
    return Rpc.call('getStats', $.extend({ statsType }, data || {}));
  },

  // "api": the outside information services through the program's proxy.
  api(api, q, extra) {
    return Rpc.call('api', $.extend({ api, q }, extra || {}), Rpc.outsideTimeoutMs);
  }
};
