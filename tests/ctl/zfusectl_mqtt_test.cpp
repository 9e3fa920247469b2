// zfusectl status --mqtt against a real broker (mosquitto on a free loopback port) and
// the simulated fuse: what each topic carries, what a late subscriber sees, the last
// will, a broker that dies or stalls, an adapter pulled, bad options and credentials.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "link/portnames.h"
#include "monitor/statustelegram.h"
#include "tests/support/mqttbroker.h"
#include "tests/support/zfusectl_fixture.h"
#include "tools/devicesim.h"

namespace zfuse {
namespace {

using test::MqttBroker;
using test::MqttSubscriber;
using Messages = std::vector<MqttSubscriber::Message>;

QJsonObject json(const QByteArray& text) {
  return QJsonDocument::fromJson(text).object();
}

std::vector<QJsonObject> jsonLines(const QString& out) {
  std::vector<QJsonObject> lines;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    lines.push_back(json(line.toUtf8()));
  }
  return lines;
}

// An event as its topic carries it, reduced to what the telegrams decide.
struct Event {
  QString event;
  int channel;  // 1 to 4; 0 for the whole device
  bool on;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.event.toStdString() << " ch" << e.channel << (e.on ? " on" : " off");
}

Event event(const QJsonObject& o) {
  return {o["event"].toString(), o["channel"].toInt(0), o["on"].toBool()};
}

std::vector<Event> events(const Messages& messages) {
  std::vector<Event> list;
  for (const auto& m : messages) list.push_back(event(json(m.payload)));
  return list;
}

// The lamp changes a sequence of status objects shows: the first compared with all lamps
// out, each channel's warning then trip, then power good and hardware fault.
std::vector<Event> lampChanges(const std::vector<QJsonObject>& statuses) {
  std::vector<Event> changes;
  QJsonObject before;
  for (const QJsonObject& now : statuses) {
    const QJsonArray ch = now["channels"].toArray();
    const QJsonArray chBefore = before["channels"].toArray();
    for (int c = 0; c < ch.size(); ++c) {
      for (const char* lamp : {"warning", "tripped"}) {
        if (ch[c][lamp].isNull()) continue;
        const bool lit = ch[c][lamp].toBool();
        if (lit != chBefore[c][lamp].toBool()) {
          changes.push_back({lamp == QLatin1String("warning") ? "warning" : "trip", c + 1, lit});
        }
      }
    }
    // The status fields of the device's own lamps are named as their events.
    for (const char* lamp : {"power_good_low", "hardware_fault"}) {
      if (now[lamp].toBool() != before[lamp].toBool()) {
        changes.push_back({lamp, 0, now[lamp].toBool()});
      }
    }
    before = now;
  }
  return changes;
}

std::vector<Event> withoutConnectionEvents(const std::vector<Event>& list) {
  std::vector<Event> lamps;
  for (const Event& e : list) {
    if (!e.event.startsWith(QLatin1String("connection_"))) lamps.push_back(e);
  }
  return lamps;
}

QString lastPayload(const Messages& messages) {
  return messages.empty() ? QString() : QString::fromUtf8(messages.back().payload);
}

// "COM1: MQTT 12 status messages sent, 3 dropped; ..." from standard error.
std::pair<int, int> statusCounts(const QString& err, const QString& port) {
  const QRegularExpression re(port + ": MQTT (\\d+) status messages sent, (\\d+) dropped");
  const auto m = re.match(err);
  return m.hasMatch() ? std::pair{m.captured(1).toInt(), m.captured(2).toInt()} : std::pair{-1, -1};
}

// zfusectl against simulated fuses, and programs started to run on while a test watches.
class ZfusectlMqtt : public test::ZfusectlFixture {
 protected:
  void TearDown() override {
    for (auto& p : running) {
      p->kill();
      p->waitForFinished();
    }
    ZfusectlFixture::TearDown();
  }
  QProcess& launch(const QStringList& args) {
    running.push_back(std::make_unique<QProcess>());
    running.back()->start(QStringLiteral(ZFUSECTL_BINARY), args);
    EXPECT_TRUE(running.back()->waitForStarted());
    return *running.back();
  }
  // Ends a launched program as a service manager does and collects what it said.
  static Result terminate(QProcess& p) {
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(10000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  std::vector<std::unique_ptr<QProcess>> running;
};

// The last message so far is `payload` on `topic`.
const auto lastIs = [](const QString& topic, const QByteArray& payload) {
  return [=](const Messages& m) {
    return !m.empty() && m.back().topic == topic && m.back().payload == payload;
  };
};
// Some message on a topic that ends in `suffix` holds `text`.
const auto someHolds = [](const QString& suffix, const QByteArray& text) {
  return [=](const Messages& m) {
    return std::any_of(m.begin(), m.end(), [&](const auto& x) {
      return x.topic.endsWith(suffix) && x.payload.contains(text);
    });
  };
};

const auto statusesAtLeast = [](int n, const QString& device = "/") {
  return [n, device](const Messages& m) {
    return std::count_if(m.begin(), m.end(), [&](const auto& x) {
             return x.topic.endsWith("/status") && x.topic.contains(device);
           }) >= n;
  };
};

TEST_F(ZfusectlMqtt, EveryTopicCarriesWhatTheTelegramsSay) {
  const struct {
    const char* model;
    bool lampsLit;  // the simulated loads start near their rated currents
  } cases[] = {{"4ch10a", true}, {"2ch6a", false}};
  for (const auto& [model, lampsLit] : cases) {
    SCOPED_TRACE(model);
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    startDevice(*sim::modelByName(model));
    MqttSubscriber live(broker.port(), "plant/hall-2/#");
    ASSERT_TRUE(live.waitSubscribed());
    const Result r =
        run({"status", "--port", "COM1", "--count", "30", "--format", "json", "--summary", "--mqtt",
             broker.url(), "--topic-prefix", "plant/hall-2", "--device-id", "fuse-a"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    std::vector<QJsonObject> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 31u);
    // The summary line ends the output; the counts of the broker's side per device.
    const QJsonObject mqtt = lines.back()["summary"][0]["mqtt"].toObject();
    lines.pop_back();
    EXPECT_EQ(mqtt.keys(), QStringList({"device_id", "events_dropped", "events_sent",
                                        "events_undelivered", "status_dropped", "status_sent"}));
    EXPECT_EQ(mqtt["device_id"].toString(), "fuse-a");
    EXPECT_EQ(mqtt["status_sent"].toInt(), 30);
    EXPECT_EQ(mqtt["events_undelivered"].toInt(), 0);
    ASSERT_TRUE(live.waitFor(lastIs("plant/hall-2/fuse-a/online", "false"), 5000));

    // status: one message a telegram, field by field what --format json printed.
    const Messages status = live.on("status");
    ASSERT_EQ(status.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(status[i].topic, "plant/hall-2/fuse-a/status");
      EXPECT_FALSE(status[i].retained);
      const QJsonObject o = json(status[i].payload);
      EXPECT_EQ(o.keys(), lines[i].keys());
      for (const QString& key : lines[i].keys())
        EXPECT_EQ(o[key], lines[i][key]) << i << key.toStdString();
    }
    EXPECT_EQ(lines[0]["model"].toString(), model);

    // events: the lamp changes of those telegrams, in order, with port and time.
    const Messages ev = live.on("events");
    EXPECT_EQ(events(ev), lampChanges(lines));
    if (lampsLit) {
      EXPECT_FALSE(ev.empty());
    }
    for (const auto& m : ev) {
      EXPECT_EQ(json(m.payload)["port"].toString(), "COM1");
      EXPECT_FALSE(json(m.payload)["time"].toString().isEmpty());
    }

    // state: at most once a second while it runs, and the last telegram at the end,
    // marked stale as the device goes offline.
    QJsonObject stale = lines.back();
    stale["stale"] = true;
    const Messages state = live.on("state");
    ASSERT_FALSE(state.empty());
    EXPECT_LE(state.size(), 5u);  // 30 telegrams take 1.5 s, and the stale one
    EXPECT_EQ(json(state.back().payload), stale);
    // A state that became due while the telegrams came goes out with the telegram that
    // came when it was due: on the wire right before that telegram's status message, not
    // after it with a later tick of a timer. (The first state goes out as the connection
    // is made, the last one at the end.)
    const Messages all = live.messages();
    int states = 0;
    int withTheirTelegram = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (!all[i].topic.endsWith("/state") || ++states == 1) continue;
      if (all[i + 1].topic.endsWith("/status") && all[i + 1].payload == all[i].payload) {
        ++withTheirTelegram;
      }
    }
    EXPECT_GE(withTheirTelegram, 1);

    // online: true while the telegrams came, false at the end.
    const Messages online = live.on("online");
    EXPECT_TRUE(std::any_of(online.begin(), online.end(),
                            [](const auto& m) { return m.payload == "true"; }));
    EXPECT_EQ(lastPayload(online), "false");
    EXPECT_EQ(statusCounts(r.err, "COM1"), std::pair(30, 0)) << r.err.toStdString();

    // A dashboard that connects afterwards sees the last state and that it is offline.
    MqttSubscriber late(broker.port(), "plant/hall-2/#");
    ASSERT_TRUE(late.waitFor([](const Messages& m) { return m.size() >= 2; }, 3000));
    EXPECT_EQ(json(late.on("state").at(0).payload), stale);
    EXPECT_TRUE(late.on("state").at(0).retained);
    EXPECT_EQ(lastPayload(late.on("online")), "false");
    device.reset();
  }
}

TEST_F(ZfusectlMqtt, LateSubscriberSeesStateAndOnlineAndTheLastWillFollowsAKill) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  startDevice(kType4ch10A);
  MqttSubscriber live(broker.port(), "zfuse/#");
  ASSERT_TRUE(live.waitSubscribed());
  QProcess& p = launch({"status", "--port", "COM1", "--mqtt", broker.url(), "--device-id", "k"});
  ASSERT_TRUE(live.waitFor(statusesAtLeast(10), 5000));

  MqttSubscriber late(broker.port(), "zfuse/#");
  ASSERT_TRUE(late.waitFor(
      [](const Messages& m) {
        return std::count_if(m.begin(), m.end(), [](const auto& x) { return x.retained; }) >= 2;
      },
      3000));
  for (const auto& m : late.messages()) {
    if (!m.retained) continue;
    if (m.topic == "zfuse/k/online") {
      EXPECT_EQ(m.payload, "true");
    } else if (m.topic == "zfuse/k/state") {
      EXPECT_EQ(json(m.payload)["model"].toString(), "4ch10a");
    } else if (m.topic == "zfuse/k/info") {
      EXPECT_EQ(json(m.payload)["model"].toString(), "4ch10a");
    } else {
      ADD_FAILURE() << "retained " << m.topic.toStdString();
    }
  }

  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(3000));
  for (MqttSubscriber* s : {&live, &late}) {
    EXPECT_TRUE(s->waitFor(lastIs("zfuse/k/online", "false"), 3000));
  }
}

TEST_F(ZfusectlMqtt, BrokerKilledAndRestartedLosesNoEvent) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  startDevice(kType4ch10A);
  auto before = std::make_unique<MqttSubscriber>(broker.port(), "zfuse/#");
  ASSERT_TRUE(before->waitSubscribed());
  QProcess& p = launch(
      {"status", "--port", "COM1", "--format", "json", "--mqtt", broker.url(), "--device-id", "r"});
  ASSERT_TRUE(before->waitFor(statusesAtLeast(10), 5000));

  // The broker dies; meanwhile the fuse falls silent and comes back, which the events
  // must tell once the broker is back. zfusectl tries again 1, 3 and 7 s after the loss:
  // the broker returns between the second and the third attempt.
  QElapsedTimer down;
  down.start();
  broker.kill();
  const Messages beforeKill = before->messages();
  before.reset();
  QThread::msleep(300);
  device->setFault(sim::kSilence, true);
  QThread::msleep(2200);
  device->setFault(sim::kSilence, false);
  QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 4500 - down.elapsed())));
  ASSERT_TRUE(broker.start());
  MqttSubscriber after(broker.port(), "zfuse/#");
  ASSERT_TRUE(after.waitSubscribed());
  ASSERT_TRUE(after.waitFor(statusesAtLeast(10), 10000));
  ASSERT_TRUE(after.waitFor(someHolds("/events", "connection_back"), 3000));

  // Retained again on the new broker.
  MqttSubscriber late(broker.port(), "zfuse/#");
  ASSERT_TRUE(late.waitFor([](const Messages& m) { return m.size() >= 2; }, 3000));
  EXPECT_EQ(lastPayload(late.on("online")), "true");
  EXPECT_EQ(late.on("state").size(), 1u);

  const Result r = terminate(p);
  EXPECT_EQ(r.exit, 0);
  // The telegrams, without the gap object of the silence.
  std::vector<QJsonObject> lines = jsonLines(r.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const QJsonObject& o) { return o.contains("gap"); }),
            1);
  std::erase_if(lines, [](const QJsonObject& o) { return o.contains("gap"); });

  // Every event, in order, each once: QoS 1 may repeat one that was on its way at the
  // kill, which a subscriber tells by its identical payload.
  Messages all = beforeKill;
  for (const auto& m : after.messages()) all.push_back(m);
  Messages ev;
  for (const auto& m : all) {
    if (!m.topic.endsWith("/events")) continue;
    if (std::any_of(ev.begin(), ev.end(), [&](const auto& x) { return x.payload == m.payload; }))
      continue;
    ev.push_back(m);
  }
  const std::vector<Event> got = events(ev);
  EXPECT_EQ(withoutConnectionEvents(got), lampChanges(lines));
  std::vector<Event> connection;
  for (const Event& e : got) {
    if (e.event.startsWith(QLatin1String("connection_"))) connection.push_back(e);
  }
  EXPECT_EQ(connection,
            (std::vector<Event>{{"connection_lost", 0, true}, {"connection_back", 0, true}}));
  for (std::size_t i = 1; i < ev.size(); ++i) {
    EXPECT_LE(json(ev[i - 1].payload)["time"].toString(), json(ev[i].payload)["time"].toString());
  }

  // The status messages of the time away are dropped, and each is counted.
  const auto [sent, dropped] = statusCounts(r.err, "COM1");
  EXPECT_GT(dropped, 40) << r.err.toStdString();
  EXPECT_EQ(sent + dropped, static_cast<int>(lines.size())) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("lost the connection to 127.0.0.1")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("next attempt in 2 s")) << r.err.toStdString();
}

TEST_F(ZfusectlMqtt, StalledBrokerDoesNotHoldUpTheSerialSide) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  startDevice(kType4ch10A);
  MqttSubscriber live(broker.port(), "zfuse/#");
  ASSERT_TRUE(live.waitSubscribed());
  QProcess& p = launch({"status", "--port", "COM1", "--format", "csv", "--mqtt", broker.url()});
  ASSERT_TRUE(live.waitFor(statusesAtLeast(5), 5000));
  // Without --device-id, the device is named by host and port.
  EXPECT_EQ(live.on("status").at(0).topic, "zfuse/" + QSysInfo::machineHostName() + "-COM1/status");
  broker.pause();
  p.readAllStandardOutput();
  QElapsedTimer stalled;
  stalled.start();
  QByteArray out;
  while (stalled.elapsed() < 2000) {
    p.waitForReadyRead(100);
    out += p.readAllStandardOutput();
  }
  broker.resume();
  EXPECT_GE(out.count('\n'), 30);  // 20 telegrams a second
  const int seen = static_cast<int>(live.on("status").size());
  EXPECT_TRUE(live.waitFor(statusesAtLeast(seen + 10), 5000));
  EXPECT_EQ(terminate(p).exit, 0);
}

TEST_F(ZfusectlMqtt, AnUnpluggedPortGoesOfflineAndTheOtherGoesOn) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  startDevice(kType4ch10A);
  startDevice(kType2ch10A, 0, "COM2");
  MqttSubscriber live(broker.port(), "zfuse/#");
  ASSERT_TRUE(live.waitSubscribed());
  QProcess& p = launch({"status", "--port", "COM1", "--port", "COM2", "--mqtt", broker.url(),
                        "--device-id", "a", "--device-id", "b"});
  ASSERT_TRUE(live.waitFor(statusesAtLeast(5, "/b/"), 5000));
  others.clear();  // the adapter of COM2 is pulled
  ASSERT_TRUE(live.waitFor(someHolds("zfuse/b/events", "connection_lost"), 4000));
  ASSERT_TRUE(live.waitFor(
      [&](const Messages&) { return lastPayload(live.on("b/online")) == "false"; }, 2000));
  const std::size_t statusesOfA = live.on("status").size() - live.on("b/status").size();
  EXPECT_TRUE(live.waitFor(
      [&](const Messages& m) {
        return std::count_if(m.begin(), m.end(), [](const auto& x) {
                 return x.topic == "zfuse/a/status";
               }) >= static_cast<long>(statusesOfA + 15);
      },
      3000));
  EXPECT_EQ(lastPayload(live.on("a/online")), "true");

  // SIGTERM: the working device goes offline and the port is free again.
  EXPECT_EQ(terminate(p).exit, 0);
  EXPECT_TRUE(live.waitFor(lastIs("zfuse/a/online", "false"), 2000));
  EXPECT_EQ(run({"status", "--port", "COM1", "--count", "1"}).exit, 0);
}

TEST_F(ZfusectlMqtt, TlsBrokerIsReachedWithItsAuthorityOnly) {
  // An authority of its own and a certificate for the loopback address it signed.
  QTemporaryDir dir;
  const QString d = dir.path();
  const auto openssl = [](const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  };
  QFile ext(d + "/ext");
  ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
  ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  ext.close();
  ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
                       "-out", d + "/ca.crt", "-days", "2", "-subj", "/CN=zfuse test authority"}));
  ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
                       d + "/server.csr", "-subj", "/CN=localhost"}));
  ASSERT_TRUE(openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
                       d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "2",
                       "-extfile", d + "/ext"}));
  MqttBroker broker(
      QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key").arg(d));
  ASSERT_TRUE(broker.start());
  startDevice(kType4ch10A);
  const QString url = QString(broker.url()).replace("mqtt://", "mqtts://");
  const struct {
    QStringList args;
    int exit;
    const char* says;
  } cases[] = {
      {{"--cafile", d + "/ca.crt"}, 0, "MQTT 3 status messages sent, 0 dropped"},
      {{}, 7, "TLS"},  // the system's authorities do not know this one
  };
  for (const auto& c : cases) {
    const Result r = run(
        QStringList{"status", "--port", "COM1", "--count", "3", "--mqtt", url, "--mqtt-required"} +
        c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
}

TEST_F(ZfusectlMqtt, BadOptionsCredentialsAndBrokersAreSaidClearly) {
  const struct {
    QStringList args;
    const char* says;
  } usage[] = {
      {{"--mqtt", "http://host"}, "mqtt://host[:port]"},
      {{"--mqtt", "mqtt://"}, "no host"},
      {{"--mqtt", "mqtt://host:99999"}, "bad broker URL"},
      {{"--mqtt", "mqtt://user:secret@host"}, "--password-file"},
      {{"--mqtt", "mqtt://host/path"}, "nothing after host and port"},
      {{"--mqtt", "mqtt://host", "--cafile", "/etc/hostname"}, "go with mqtts://"},
      {{"--mqtt", "mqtts://host", "--cert", "/etc/hostname"}, "--cert and --key go together"},
      {{"--mqtt", "mqtts://host", "--cafile", "/nonexistent/ca.crt"},
       "--cafile /nonexistent/ca.crt is not a readable regular file"},
      {{"--mqtt", "mqtts://host", "--cert", "/dev/null", "--key", "/etc/hostname"},
       "--cert /dev/null is not"},
      {{"--mqtt", "mqtt://host", "--password-file", "/etc/hostname"}, "goes with --username"},
      {{"--mqtt", "mqtt://host", "--username", "u", "--password-file", "/dev/null"},
       "not a readable regular file"},
      {{"--mqtt", "mqtt://host", "--device-id", "a", "--device-id", "b"}, "one --device-id"},
      {{"--mqtt", "mqtt://host", "--device-id", "a/b"}, "one topic level"},
      {{"--mqtt", "mqtt://host", "--topic-prefix", "plant/#"}, "--topic-prefix"},
      {{"--mqtt", "mqtt://host", "--topic-prefix", "plant//x"}, "--topic-prefix"},
      {{"--mqtt", "mqtt://host", "--topic-prefix", "$SYS/zz"}, "no leading '$'"},
      {{"--mqtt", "mqtt://host", "--device-id", "a\tb"},
       "--device-id 'a\\u{0009}b': no control characters"},
      {{"--mqtt", "mqtt://host", "--topic-prefix", QString(70000, 'p')}, "at most 65535 bytes"},
      {{"--mqtt", "mqtt://host", "--topic-prefix", QString(65000, 'p'), "--device-id",
        QString(600, 'd')},
       "a topic is at most 65535 bytes"},
      {{"--username", "u"}, "--username goes with --mqtt"},
      {{"--mqtt-required"}, "--mqtt-required goes with --mqtt"},
  };
  for (const auto& c : usage) {
    const Result r = run(QStringList{"status", "--port", "COM1"} + c.args);
    EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.says))
        << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  EXPECT_EQ(run({"ports", "--mqtt", "mqtt://host"}).exit, 2);
  {
    // A device id whose bytes are not UTF-8 is refused, not published as U+FFFD.
    QProcess p;
    p.start("sh", {"-c",
                   "exec \"$0\" status --port COM1 --mqtt mqtt://host --device-id "
                   "\"$(printf 'line\\377')\"",
                   QStringLiteral(ZFUSECTL_BINARY)});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("not valid UTF-8"));
  }

  MqttBroker broker("allow_anonymous false\npassword_file %DIR%/passwords");
  QProcess::execute("mosquitto_passwd",
                    {"-c", "-b", broker.folder() + "/passwords", "gateway", "s3cret"});
  ASSERT_TRUE(broker.start());
  const QString good = broker.folder() + "/good";
  const QString wrong = broker.folder() + "/wrong";
  QFile g(good), w(wrong);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly) && w.open(QIODevice::WriteOnly));
  g.write("s3cret\n");
  w.write("guess\n");
  g.close();
  w.close();
  MqttBroker nobody;  // never started: its port refuses connections
  startDevice(kType4ch10A);
  const struct {
    QString url;
    QString passwordFile;
    QStringList more;
    int exit;
    const char* says;
  } runs[] = {
      {broker.url(), good, {"--count", "3", "--mqtt-required"}, 0, "MQTT 3 status messages sent"},
      {broker.url(), wrong, {"--count", "3", "--mqtt-required"}, 7, "refused the connection"},
      {broker.url(),
       wrong,
       {"--seconds", "1.5"},
       0,
       "refused the connection: Connection Refused: not authorised"},
      {nobody.url(), good, {"--count", "3", "--mqtt-required"}, 7, "Connection refused"},
      {nobody.url(), good, {"--seconds", "1.5"}, 0, "next attempt in 2 s"},
  };
  for (const auto& c : runs) {
    const Result r = run(QStringList{"status", "--port", "COM1", "--mqtt", c.url, "--username",
                                     "gateway", "--password-file", c.passwordFile} +
                         c.more);
    EXPECT_EQ(r.exit, c.exit) << c.more.join(' ').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
  // The port is free again after each of them.
  EXPECT_EQ(run({"status", "--port", "COM1", "--count", "1"}).exit, 0);
}

}  // namespace
}  // namespace zfuse
