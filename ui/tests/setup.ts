// Connects the page's bridge to a fresh fake shell for each test.
import { bridge } from '../src/shell'
import { FakeShell } from './support/fake'

export function useFakeShell(): FakeShell {
  const shell = new FakeShell((m) => bridge.receive(m))
  bridge.attach({ send: (c) => shell.handle(c) })
  return shell
}
