using System;
using System.Collections.Concurrent;
using System.Net;
using System.Threading;
using System.Threading.Tasks;

namespace Velmora.Tessaline
{
    // One happening on the link, handed from the worker to the main thread.
    internal struct LinkEvent
    {
        public LinkEventKind Kind;
        public int Generation;  // counts connections, so a late message of an old one is known
        public string Text;     // the message, or why the connection ended; null for a binary message
        public DateTime Received; // UTC, when the worker queued it; default when the link does not say
        // Connected: both ends of the new connection, which the plugin's proof is bound to.
        public IPEndPoint LocalEndPoint;
        public IPEndPoint RemoteEndPoint;
        // Dropped: how many messages the full queue let go since the last such event.
        public int KeysDropped;
        public int OthersDropped;
    }

    internal enum LinkEventKind { Connected, Message, Lost, Dropped }

    // The WebSocket client of the plugin's editor endpoint. A worker task connects,
    // retries about once a second while nothing listens, receives whole messages into
    // a bounded queue the main thread drains (IncomingQueue), and writes everything
    // handed to Send through one queue (one send at a time on a socket), and wakes
    // the editor after queueing anything for it. Nothing here touches Unity.
    // Thread-safety: Start and Stop from one thread (the main thread); Send,
    // TryReceive and the properties from any thread.
    internal sealed class EditorLink : ILink
    {
        public const string PluginUri = "ws://127.0.0.1:2245";
        private const int MaxMessageBytes = 64 << 20;

        private readonly Uri uri_;
        private readonly TimeSpan retry_;
        private readonly IncomingQueue incoming_ = new IncomingQueue();
        private readonly ConcurrentQueue<string> outgoing_ = new ConcurrentQueue<string>();
        private readonly SemaphoreSlim outgoingSignal_ = new SemaphoreSlim(0);
        private readonly Action wake_;
        private readonly Func<Task, TimeSpan, bool> wait_;
        private Task worker_ = Task.FromResult(0);
        private CancellationTokenSource stop_;
        private volatile LoopbackWebSocket socket_;
        private volatile bool closing_;
        private int generation_;

        // `wake` is called after every event queued for the main thread (null: none);
        // `wait` waits for the worker to end (tests give their own, to see the waits).
        public EditorLink(string uri, TimeSpan retry, Action wake = null, Func<Task, TimeSpan, bool> wait = null)
        {
            uri_ = new Uri(uri);
            retry_ = retry;
            wake_ = wake;
            wait_ = wait ?? WaitFor;
        }

        public bool IsConnected { get { var s = socket_; return s != null && s.IsOpen; } }
        public bool IsRunning { get { return !worker_.IsCompleted; } }

        // Starts the worker; after a Stop that timed out, the new one begins once the
        // old one has ended, so two never share the queues and the socket.
        public void Start()
        {
            if (IsRunning && !closing_) return;
            var previous = worker_;
            closing_ = false;
            stop_ = new CancellationTokenSource();
            var token = stop_.Token;
            worker_ = previous.IsCompleted
                ? Task.Run(() => RunAsync(token))
                : previous.ContinueWith(_ => RunAsync(token), CancellationToken.None,
                                        TaskContinuationOptions.None, TaskScheduler.Default).Unwrap();
        }

        // Ends the worker. With a connection open it closes it with a close handshake
        // and waits at most `grace` for that (a reload must not start with the socket
        // open, and must not hang on it either); with none (the worker is connecting,
        // or waiting to retry) there is nothing to wait for, and it cancels at once.
        // Returns whether the worker has ended.
        public bool Stop(TimeSpan grace)
        {
            if (!IsRunning) return true;
            bool handshake = IsConnected && !closing_;
            closing_ = true;
            outgoingSignal_.Release();
            if (handshake && wait_(worker_, grace)) return true;
            stop_.Cancel();
            var s = socket_;
            if (s != null) s.Abort();
            return wait_(worker_, TimeSpan.FromMilliseconds(500));
        }

        private static bool WaitFor(Task worker, TimeSpan timeout)
        {
            // Not worker.Wait: a faulted worker has ended too, and must not throw here.
            return ((IAsyncResult)worker).AsyncWaitHandle.WaitOne(timeout);
        }

        // Queues a text for the current connection; dropped when there is none.
        public void Send(string text)
        {
            if (!IsConnected || closing_) return;
            outgoing_.Enqueue(text);
            outgoingSignal_.Release();
        }

        public bool TryReceive(out LinkEvent e) { return incoming_.TryDequeue(out e); }

        private async Task RunAsync(CancellationToken stop)
        {
            try
            {
                while (!stop.IsCancellationRequested && !closing_)
                {
                    LoopbackWebSocket ws;
                    try
                    {
                        // The literal 127.0.0.1, never a name: another user may listen on ::1.
                        ws = await LoopbackWebSocket.ConnectAsync(uri_.Port, MaxMessageBytes, stop).ConfigureAwait(false);
                    }
                    catch (Exception)
                    {
                        // Nothing listens yet: try again quietly.
                        await Pause(stop).ConfigureAwait(false);
                        continue;
                    }
                    string why = await ServeAsync(ws, stop).ConfigureAwait(false);
                    if (!closing_) await Pause(stop).ConfigureAwait(false);
                    if (why == null) break;
                }
            }
            finally
            {
                socket_ = null;
            }
        }

        // One connection from its opening to its end; returns why it ended, or null
        // when this side closed it.
        private async Task<string> ServeAsync(LoopbackWebSocket ws, CancellationToken stop)
        {
            string dropped;
            while (outgoing_.TryDequeue(out dropped)) { }
            int generation = Interlocked.Increment(ref generation_);
            socket_ = ws;
            incoming_.Enqueue(new LinkEvent
            {
                Kind = LinkEventKind.Connected, Generation = generation, Received = DateTime.UtcNow,
                LocalEndPoint = ws.LocalEndPoint, RemoteEndPoint = ws.RemoteEndPoint,
            });
            Wake();
            using (var connection = CancellationTokenSource.CreateLinkedTokenSource(stop))
            {
                var sending = SendLoopAsync(ws, connection.Token);
                string why;
                try
                {
                    why = await ReceiveLoopAsync(ws, generation, stop).ConfigureAwait(false);
                }
                catch (Exception ex)
                {
                    why = ex.Message;
                }
                connection.Cancel();
                outgoingSignal_.Release();
                try { await sending.ConfigureAwait(false); }
                catch (Exception) { /* the connection has ended; what was queued for it goes with it */ }
                socket_ = null;
                ws.Dispose();
                Queue(LinkEventKind.Lost, generation, why);
                return closing_ ? null : why;
            }
        }

        private async Task<string> ReceiveLoopAsync(LoopbackWebSocket ws, int generation, CancellationToken stop)
        {
            while (true)
            {
                // Whole messages, the cap checked before anything is allocated; a close
                // from the plugin has been answered by the time it is seen here.
                var message = await ws.ReceiveAsync(stop).ConfigureAwait(false);
                if (message.IsClose) return "the plugin closed the connection";
                Queue(LinkEventKind.Message, generation, message.IsText ? message.Text : null);
            }
        }

        private void Queue(LinkEventKind kind, int generation, string text)
        {
            incoming_.Enqueue(new LinkEvent { Kind = kind, Generation = generation, Text = text, Received = DateTime.UtcNow });
            Wake();
        }

        private void Wake()
        {
            var w = wake_;
            if (w != null) w();
        }

        private async Task SendLoopAsync(LoopbackWebSocket ws, CancellationToken token)
        {
            while (true)
            {
                await outgoingSignal_.WaitAsync(token).ConfigureAwait(false);
                string text;
                while (outgoing_.TryDequeue(out text))
                {
                    await ws.SendTextAsync(text, token).ConfigureAwait(false);
                }
                if (closing_ && ws.IsOpen)
                {
                    // The receive loop sees the plugin's answering close frame and ends.
                    await ws.CloseAsync(1000, "editor closing", token).ConfigureAwait(false);
                    return;
                }
            }
        }

        private async Task Pause(CancellationToken stop)
        {
            var deadline = DateTime.UtcNow + retry_;
            // Short steps, so that Stop while nothing is connected returns at once.
            while (!closing_ && !stop.IsCancellationRequested && DateTime.UtcNow < deadline)
            {
                try { await Task.Delay(50, stop).ConfigureAwait(false); }
                catch (OperationCanceledException) { return; }
            }
        }
    }
}
