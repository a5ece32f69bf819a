/* The server protocol: the page's one way to the server, POST /json {"req": ..., "data": {...}}, whose replies are
 * accepted when their "status" is "OK". The page's tests reach it as window.Rpc. */

const $ = window.jQuery;

export const Rpc = {
  url: '/json',
  timeoutMs: 15000,

  // The error text that the page shows for a reply (null when the reply is accepted).
  replyError(reply) {
    if (!reply || typeof reply !== 'object' || !('status' in reply)) return 'Unexpected response.';
    if (reply.status === 'OK') return null;
    return 'Error: ' + (reply.message ? reply.message : 'Error without message');
  },

  // A jQuery promise: resolved with the reply, or rejected with the text to show (and the reply, if any).
  call(req, data) {
    const d = $.Deferred();
    $.ajax({
      type: 'POST',
      url: Rpc.url,
      data: JSON.stringify({ req, data: data || {} }),
      dataType: 'json',
      timeout: Rpc.timeoutMs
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
    return Rpc.call('api', $.extend({ api, q }, extra || {}));
  }
};
