"""The simulated service of an end-to-end file, driven through its control socket and read
through its request log (both in the sim's folder). Imported by the test files; not run on its
own."""
import json
import pathlib
import socket


class Sim:
    def __init__(self, home):
        self.home = pathlib.Path(home)
        self.log = self.home / "requests.log"

    def order(self, order):
        """The answer's data; a refused order raises."""
        # Straight to the control socket: some orders are too long for a command-line argument.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(20)
            s.connect(str(self.home / "control.sock"))
            s.sendall(json.dumps(order).encode() + b"\n")
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        reply = json.loads(answer)
        if not reply.get("ok"):
            raise RuntimeError(f"sim order {order['order']} failed: {reply.get('error')}")
        return reply.get("data")

    def requests(self):
        """The requests the sim received so far, one JSON line each."""
        return self.log.read_text(errors="replace").splitlines() if self.log.exists() else []

    def ready(self):
        return (self.home / "vond.sock").exists() and (self.home / "control.sock").exists()
