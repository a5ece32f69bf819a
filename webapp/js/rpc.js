/* The page's one way to the server: POST /json {"req": ..., "data": {...}}, replies checked for "status". */
(function ($) {
  'use strict';

  var Rpc = {
    url: '/json',
    timeoutMs: 15000,

    // The error text that the page shows for a reply (null when the reply is accepted).
    replyError: function (reply) {
      if (!reply || typeof reply !== 'object' || !('status' in reply)) return 'Unexpected response.';
      if (reply.status === 'OK') return null;
      return 'Error: ' + (reply.message ? reply.message : 'Error without message');
    },

    // Resolves with the reply, or rejects with the text to show.
    call: function (req, data) {
      var d = $.Deferred();
      $.ajax({
        type: 'POST',
        url: Rpc.url,
        data: JSON.stringify({ req: req, data: data || {} }),
        dataType: 'json',
        timeout: Rpc.timeoutMs
      }).done(function (reply) {
        var error = Rpc.replyError(reply);
        if (error) d.reject(error, reply);
        else d.resolve(reply);
      }).fail(function () {
        d.reject('Error ajax request', null);
      });
      return d.promise();
    },

    stats: function (statsType, data) {
      return Rpc.call('getStats', $.extend({ statsType: statsType }, data || {}));
    },

    api: function (api, q, extra) {
      return Rpc.call('api', $.extend({ api: api, q: q }, extra || {}));
    }
  };

  window.Rpc = Rpc;
})(window.jQuery);
